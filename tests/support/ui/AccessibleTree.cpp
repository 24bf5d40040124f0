#include "support/ui/AccessibleTree.h"

#include <gio/gio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/GObjectRef.h"
#include "support/MainLoop.h"

namespace nuvex::test {
namespace {

constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
// Only keeps a broken bus from hanging the test; a healthy bus answers at once.
constexpr int kCallLimitMs = 10000;
constexpr int kDepthLimit = 80;
constexpr std::size_t kNodeLimit = 20000;

struct BusError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Owns one GVariant reply.
class Reply {
public:
    explicit Reply(GVariant* value) : value_(value) {}
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply() {
        if (value_) g_variant_unref(value_);
    }
    GVariant* get() const { return value_; }

private:
    GVariant* value_;
};

// Takes over a GError and gives its message.
std::string takeMessage(GError* error) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return message;
}

Reply call(GDBusConnection* bus, const char* name, const char* path, const char* iface, const char* method,
           GVariant* args, const char* replyType) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, name, path, iface, method, args, G_VARIANT_TYPE(replyType),
                                    G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr, &error);
    if (!reply)
        throw BusError(std::string(iface) + "." + method + " on " + name + " " + path + ": " +
                       takeMessage(error));
    return Reply(reply);
}

std::string stringOf(const Reply& reply) {
    const char* text = nullptr;
    g_variant_get(reply.get(), "(&s)", &text);
    return text ? text : "";
}

// The (bus name, object path) pairs of an a(so) reply.
std::vector<std::pair<std::string, std::string>> objectsOf(const Reply& reply) {
    std::vector<std::pair<std::string, std::string>> out;
    GVariantIter* iter = nullptr;
    g_variant_get(reply.get(), "(a(so))", &iter);
    const char* name = nullptr;
    const char* path = nullptr;
    while (g_variant_iter_loop(iter, "(&s&o)", &name, &path)) out.emplace_back(name, path);
    g_variant_iter_free(iter);
    return out;
}

// Joins the accessibility bus, whose address its launcher gives on the session bus, as GTK does.
GObjectRef<GDBusConnection> joinAccessibilityBus() {
    GError* error = nullptr;
    auto session = GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!session) throw BusError("no session bus: " + takeMessage(error));
    std::string address;
    try {
        address = stringOf(call(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                nullptr, "(s)"));
    } catch (const BusError& e) {
        throw BusError(std::string("no accessibility bus (is at-spi2-core installed?): ") + e.what());
    }
    if (address.empty()) throw BusError("the accessibility bus launcher gave no address");
    auto bus = GObjectRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (!bus) throw BusError("cannot join the accessibility bus at " + address + ": " + takeMessage(error));
    return bus;
}

// The unique name under which the GTK of process `pid` publishes its tree, found as a screen reader
// finds applications: among the children of the registry's desktop. GTK announces itself to the
// registry once its first window is shown; the registry answers in the order it was asked, so a
// window shown and settled before this call is listed, and its objects are in place by the time
// the registry's answer arrives.
std::string applicationOfProcess(GDBusConnection* bus, int pid) {
    const auto apps = objectsOf(
        call(bus, "org.a11y.atspi.Registry", kRootPath, kAccessible, "GetChildren", nullptr, "(a(so))"));
    for (const auto& [name, path] : apps) {
        GError* error = nullptr;
        GVariant* owner = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr, &error);
        if (!owner) {
            // Another application may leave the bus between the listing and the question.
            takeMessage(error);
            continue;
        }
        const Reply held(owner);
        guint32 value = 0;
        g_variant_get(held.get(), "(u)", &value);
        if (value == static_cast<guint32>(pid)) return name;
    }
    throw BusError("the accessibility registry lists no application of process " + std::to_string(pid) +
                   " (is GTK's AT-SPI off?)");
}

class Walker {
public:
    Walker(GDBusConnection* bus, std::string app, const std::atomic<bool>& stop)
        : bus_(bus), app_(std::move(app)), stop_(stop) {}

    std::vector<AccessibleNode> walk() {
        visitChildren(kRootPath, "", 0, 0);
        return std::move(nodes_);
    }

private:
    Reply ask(const std::string& path, const char* method, const char* replyType) {
        return call(bus_, app_.c_str(), path.c_str(), kAccessible, method, nullptr, replyType);
    }

    AccessibleNode read(const std::string& path, const std::string& where) {
        AccessibleNode node;
        const Reply role = ask(path, "GetRole", "(u)");
        guint32 number = 0;
        g_variant_get(role.get(), "(u)", &number);
        node.role = static_cast<int>(number);
        node.roleName = stringOf(ask(path, "GetRoleName", "(s)"));
        const Reply name = call(bus_, app_.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", kAccessible, "Name"), "(v)");
        GVariant* value = nullptr;
        g_variant_get(name.get(), "(v)", &value);
        const Reply held(value);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
            node.name = g_variant_get_string(value, nullptr);
        const Reply states = ask(path, "GetState", "(au)");
        GVariantIter* words = nullptr;
        g_variant_get(states.get(), "(au)", &words);
        guint32 word = 0;
        for (int shift = 0; shift < 64 && g_variant_iter_loop(words, "u", &word); shift += 32)
            node.states |= static_cast<std::uint64_t>(word) << shift;
        g_variant_iter_free(words);
        node.where = (where.empty() ? "" : where + " > ") + node.roleName +
                     (node.name.empty() ? "" : " \"" + node.name + "\"");
        return node;
    }

    void visitChildren(const std::string& path, const std::string& where, int role, int depth) {
        if (stop_ || depth > kDepthLimit || nodes_.size() > kNodeLimit) return;
        for (const auto& [bus, child] : objectsOf(ask(path, "GetChildren", "(a(so))"))) {
            // Only this process's own objects: an embedded page lives in another process.
            if (bus != app_) continue;
            nodes_.push_back(read(child, where));
            nodes_.back().parentRole = role;
            const std::string below = nodes_.back().where;
            visitChildren(child, below, nodes_.back().role, depth + 1);
        }
    }

    GDBusConnection* bus_;
    std::string app_;
    const std::atomic<bool>& stop_;
    std::vector<AccessibleNode> nodes_;
};

AccessibleTree readOnWorker(int pid, const std::atomic<bool>& stop) {
    AccessibleTree tree;
    try {
        const auto bus = joinAccessibilityBus();
        tree.nodes = Walker(bus.get(), applicationOfProcess(bus.get(), pid), stop).walk();
    } catch (const BusError& e) {
        tree.error = e.what();
    }
    return tree;
}

}  // namespace

AccessibleTree readAccessibleTree() {
    return readAccessibleTree(getpid());
}

AccessibleTree readAccessibleTree(int pid) {
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    AccessibleTree tree;
    std::thread worker([&] {
        tree = readOnWorker(pid, stop);
        done = true;
        g_main_context_wakeup(nullptr);
    });
    if (!runUntil([&] { return done.load(); }, std::chrono::minutes(2))) {
        stop = true;
        // The worker may be waiting on an answer only the main context can give.
        runUntil([&] { return done.load(); }, std::chrono::seconds(30));
    }
    worker.join();
    if (stop && tree.error.empty()) tree.error = "the accessibility tree was not read in time";
    return tree;
}

bool isControlRole(int role) {
    // AtspiRole numbers of what takes a click, a choice or typing. Scroll bars are left out: they
    // belong to the toolkit's scrolled views, which name nothing of their own.
    enum : int {
        checkBox = 7,
        checkMenuItem = 8,
        colorChooser = 9,
        comboBox = 11,
        menuItem = 35,
        pageTab = 37,
        passwordText = 40,
        pushButton = 43,
        radioButton = 44,
        radioMenuItem = 45,
        slider = 51,
        spinButton = 52,
        text = 61,
        toggleButton = 62,
        entry = 79,
        link = 88,
        pushButtonMenu = 129,
    };
    static constexpr std::array<int, 17> kControls{
        checkBox,     checkMenuItem, colorChooser, comboBox,      menuItem,      pageTab,
        passwordText, pushButton,    radioButton,  radioMenuItem, slider,        spinButton,
        text,         toggleButton,  entry,        link,          pushButtonMenu};
    for (int control : kControls)
        if (role == control) return true;
    return false;
}

bool isMissingName(const std::string& name) {
    const std::string_view n(name);
    return n.find_first_not_of(" \t\n") == std::string_view::npos || n.starts_with("gtkmm__") ||
           n.starts_with("Gtk");
}

}  // namespace nuvex::test
