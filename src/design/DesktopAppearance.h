#pragma once

#include <giomm/dbusconnection.h>
#include <glibmm/variant.h>

#include <memory>
#include <optional>
#include <string_view>

#include "design/SystemAppearance.h"

namespace nuvex {

// The desktop's colour-scheme preference: the appearance portal's "color-scheme" setting when a
// portal answers, else GNOME's "color-scheme" key when that schema is installed, else light.
// The portal is asked asynchronously, so building this never blocks the main thread; until it
// answers (or when it never does) the GSettings value stands. Later portal changes are followed.
class DesktopAppearance final : public SystemAppearance {
public:
    DesktopAppearance();
    ~DesktopAppearance() override;
    DesktopAppearance(const DesktopAppearance&) = delete;
    DesktopAppearance& operator=(const DesktopAppearance&) = delete;

    ThemeAppearance current() const override;
    sigc::signal<void()>& signalChanged() override;

    // The portal's value (wrapped in any number of variants or a one-element tuple): 1 means
    // "prefer dark", 0 and 2 mean light; anything else is no answer.
    static std::optional<ThemeAppearance> fromPortalValue(const Glib::VariantBase& value);
    // GNOME's key: "prefer-dark" is dark, every other value light.
    static ThemeAppearance fromGSettingsValue(std::string_view colorScheme);
    // The GSettings value, read only when the schema and its key exist (reading a missing schema
    // aborts the process).
    static std::optional<ThemeAppearance> readGSettings();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace nuvex
