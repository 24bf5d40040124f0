/*
 * Tracks the desktop's light or dark preference. The constructor seeds it synchronously from
 * GSettings, then opens the session bus asynchronously, subscribes to the portal's SettingChanged
 * signal and calls the portal's Read method once. Both answers pass through fromPortalValue and
 * State::apply, which emits changed only when the value actually differs. All mutable data lives
 * in a shared State, so bus callbacks holding weak pointers do nothing once the object is gone.
 */
#include "design/DesktopAppearance.h"

#include <giomm/init.h>
#include <giomm/settings.h>
#include <giomm/settingsschemasource.h>

namespace nuvex {

namespace {

constexpr const char* kPortalBus = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

}  // namespace

struct DesktopAppearance::State {
    ThemeAppearance appearance = ThemeAppearance::light;
    sigc::signal<void()> changed;
    Glib::RefPtr<Gio::DBus::Connection> connection;
    // Zero means no subscription yet. The destructor unsubscribes only when a connection and a
    // nonzero id are both present.
    guint subscription = 0;

    void apply(ThemeAppearance value) {
        // Equal values return early, so listeners get no signal when the portal confirms what
        // GSettings already said.
        if (value == appearance) return;
        appearance = value;
        changed.emit();
    }
};

DesktopAppearance::DesktopAppearance() : state_(std::make_shared<State>()) {
    Gio::init();
    // Read synchronously before any bus work, so current() has a value right after construction. A
    // missing schema or key leaves light.
    state_->appearance = readGSettings().value_or(ThemeAppearance::light);

    // Every callback holds only a weak reference: the object may be gone when the bus answers.
    std::weak_ptr<State> weak = state_;
    Gio::DBus::Connection::get(Gio::DBus::BusType::SESSION, [weak](Glib::RefPtr<Gio::AsyncResult>& result) {
        Glib::RefPtr<Gio::DBus::Connection> connection;
        try {
            connection = Gio::DBus::Connection::get_finish(result);
        } catch (const Glib::Error&) {
            return;  // no session bus: the GSettings value stands
        }
        auto state = weak.lock();
        if (!state || !connection) return;
        state->connection = connection;
        // Matches only SettingChanged from the portal's bus name, interface and object path. The
        // returned id is stored for the destructor.
        state->subscription = connection->signal_subscribe(
            [weak](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&, const Glib::ustring&,
                   const Glib::ustring&, const Glib::ustring&, const Glib::VariantContainerBase& constParameters) {
                auto state = weak.lock();
                Glib::VariantContainerBase parameters = constParameters;
                // SettingChanged carries (namespace, key, value). Any other shape, or a state that
                // is already destroyed, is ignored.
                if (!state || parameters.get_n_children() != 3) return;
                Glib::VariantBase ns = parameters.get_child(0);
                Glib::VariantBase key = parameters.get_child(1);
                if (!ns.is_of_type(Glib::VARIANT_TYPE_STRING) || !key.is_of_type(Glib::VARIANT_TYPE_STRING)) return;
                if (Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(ns).get() != kNamespace ||
                    Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(key).get() != kKey)
                    return;
                if (auto value = fromPortalValue(parameters.get_child(2))) state->apply(*value);
            },
            kPortalBus, kSettingsInterface, "SettingChanged", kPortalPath);

        auto parameters = Glib::VariantContainerBase::create_tuple(
            {Glib::Variant<Glib::ustring>::create(kNamespace), Glib::Variant<Glib::ustring>::create(kKey)});
        // Because the subscription is made before Read is called, a change made while the reply is
        // pending still reaches apply. The call times out after 2000 ms, and the connection is
        // captured strongly because call_finish needs it.
        connection->call(
            kPortalPath, kSettingsInterface, "Read", parameters,
            [weak, connection](Glib::RefPtr<Gio::AsyncResult>& reply) {
                try {
                    auto value = connection->call_finish(reply);
                    auto state = weak.lock();
                    if (!state) return;
                    if (auto appearance = fromPortalValue(value)) state->apply(*appearance);
                } catch (const Glib::Error&) {
                    // No portal, or one without the setting: the GSettings value stands.
                }
            },
            kPortalBus, 2000);
    });
}

DesktopAppearance::~DesktopAppearance() {
    if (state_->connection && state_->subscription != 0) state_->connection->signal_unsubscribe(state_->subscription);
}

ThemeAppearance DesktopAppearance::current() const { return state_->appearance; }

sigc::signal<void()>& DesktopAppearance::signalChanged() { return state_->changed; }

// Takes its own reference on the starting value, so each step can unref the previous node the same
// way. At most 8 layers of variant or one-element tuple are peeled. Example: a variant holding a
// variant holding uint32 1 unwraps in two steps to dark, while uint32 5 or a string gives nullopt.
std::optional<ThemeAppearance> DesktopAppearance::fromPortalValue(const Glib::VariantBase& value) {
    GVariant* v = const_cast<GVariant*>(value.gobj());
    if (!v) return std::nullopt;
    GVariant* current = g_variant_ref(v);
    for (int depth = 0; depth < 8; ++depth) {
        GVariant* inner = nullptr;
        if (g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT)) {
            inner = g_variant_get_variant(current);
        } else if (g_variant_is_container(current) && g_variant_is_of_type(current, G_VARIANT_TYPE_TUPLE) &&
                   g_variant_n_children(current) == 1) {
            inner = g_variant_get_child_value(current, 0);
        } else {
            break;
        }
        g_variant_unref(current);
        current = inner;
    }
    std::optional<ThemeAppearance> result;
    if (g_variant_is_of_type(current, G_VARIANT_TYPE_UINT32)) {
        guint32 scheme = g_variant_get_uint32(current);
        if (scheme == 1) result = ThemeAppearance::dark;
        else if (scheme == 0 || scheme == 2) result = ThemeAppearance::light;
    }
    // Drops the last reference taken in the loop, whichever node the unwrapping stopped on.
    g_variant_unref(current);
    return result;
}

ThemeAppearance DesktopAppearance::fromGSettingsValue(std::string_view colorScheme) {
    return colorScheme == "prefer-dark" ? ThemeAppearance::dark : ThemeAppearance::light;
}

std::optional<ThemeAppearance> DesktopAppearance::readGSettings() {
    Gio::init();
    auto source = Gio::SettingsSchemaSource::get_default();
    if (!source) return std::nullopt;
    // Checking both the schema and its key before Gio::Settings::create is what keeps the process
    // from aborting on a desktop without GNOME's schema.
    auto schema = source->lookup("org.gnome.desktop.interface", true);
    if (!schema || !schema->has_key(kKey)) return std::nullopt;
    auto settings = Gio::Settings::create("org.gnome.desktop.interface");
    return fromGSettingsValue(settings->get_string(kKey).raw());
}

}  // namespace nuvex
