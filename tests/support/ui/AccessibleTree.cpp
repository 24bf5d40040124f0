#include "support/ui/AccessibleTree.h"

#include <gio/gio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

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

// Owns one GVariant or GObject reference for the span of a call.
struct VariantRef {
    GVariant* v = nullptr;
    ~VariantRef() {
        if (v) g_variant_unref(v);
    }
};
struct ConnectionRef {
    GDBusConnection* c = nullptr;
    ~ConnectionRef() {
        if (c) g_object_unref(c);
    }
};

GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* iface, const char* method,
               GVariant* args, const char* replyType) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, name, path, iface, method, args,
                                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, kCallLimitMs,
                                                  nullptr, &error);
    if (!reply) {
        std::string message = std::string(iface) + "." + method + " on " + (name ? name : "?") + " " + path +
                              ": " + (error ? error->message : "no reply");
        if (error) g_error_free(error);
        throw BusError(message);
    }
    return reply;
}

// The address of the accessibility bus, asked of its launcher on the session bus as GTK asks it.
std::string accessibilityBusAddress() {
    GError* error = nullptr;
    ConnectionRef session{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)};
    if (!session.c) {
        std::string message = std::string("no session bus: ") + (error ? error->message : "unknown error");
        if (error) g_error_free(error);
        throw BusError(message);
    }
    VariantRef reply{call(session.c, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, "(s)")};
    const char* address = nullptr;
    g_variant_get(reply.v, "(&s)", &address);
    if (!address || !*address) throw BusError("the accessibility bus launcher gave no address");
    return address;
}

// The unique name under which this process's GTK publishes its tree: the connection of our own
// process on the accessibility bus that is not the reader's own.
std::string ownApplicationName(GDBusConnection* bus) {
    const std::string self = g_dbus_connection_get_unique_name(bus);
    VariantRef names{call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                          nullptr, "(as)")};
    GVariantIter* iter = nullptr;
    g_variant_get(names.v, "(as)", &iter);
    const char* name = nullptr;
    std::string found;
    while (g_variant_iter_loop(iter, "&s", &name)) {
        if (name[0] != ':' || self == name) continue;
        GError* error = nullptr;
        GVariant* pid = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            kCallLimitMs, nullptr, &error);
        if (!pid) {
            // A peer may leave the bus between the listing and the question.
            g_error_free(error);
            continue;
        }
        guint32 value = 0;
        g_variant_get(pid, "(u)", &value);
        g_variant_unref(pid);
        if (value == static_cast<guint32>(getpid())) {
            found = name;
            break;
        }
    }
    g_variant_iter_free(iter);
    if (found.empty()) throw BusError("this process has no connection on the accessibility bus (is GTK's AT-SPI off?)");
    return found;
}

class Walker {
public:
    Walker(GDBusConnection* bus, std::string app, const std::atomic<bool>& stop)
        : bus_(bus), app_(std::move(app)), stop_(stop) {}

    std::vector<AccessibleNode> walk() {
        visitChildren(kRootPath, "", 0);
        return std::move(nodes_);
    }

private:
    int role(const std::string& path) {
        VariantRef reply{call(bus_, app_.c_str(), path.c_str(), kAccessible, "GetRole", nullptr, "(u)")};
        guint32 role = 0;
        g_variant_get(reply.v, "(u)", &role);
        return static_cast<int>(role);
    }

    std::string roleName(const std::string& path) {
        VariantRef reply{call(bus_, app_.c_str(), path.c_str(), kAccessible, "GetRoleName", nullptr, "(s)")};
        const char* role = nullptr;
        g_variant_get(reply.v, "(&s)", &role);
        return role ? role : "";
    }

    std::string name(const std::string& path) {
        VariantRef reply{call(bus_, app_.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", kAccessible, "Name"), "(v)")};
        GVariant* inner = nullptr;
        g_variant_get(reply.v, "(v)", &inner);
        VariantRef held{inner};
        return g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING) ? g_variant_get_string(inner, nullptr) : "";
    }

    void visitChildren(const std::string& path, const std::string& where, int depth) {
        if (stop_ || depth > kDepthLimit || nodes_.size() > kNodeLimit) return;
        VariantRef reply{call(bus_, app_.c_str(), path.c_str(), kAccessible, "GetChildren", nullptr, "(a(so))")};
        GVariantIter* iter = nullptr;
        g_variant_get(reply.v, "(a(so))", &iter);
        const char* childBus = nullptr;
        const char* childPath = nullptr;
        std::vector<std::string> children;
        while (g_variant_iter_loop(iter, "(&s&o)", &childBus, &childPath)) {
            // Only this process's own objects: an embedded page lives in another process.
            if (app_ == childBus) children.emplace_back(childPath);
        }
        g_variant_iter_free(iter);
        for (const std::string& child : children) {
            AccessibleNode node{role(child), roleName(child), name(child), {}};
            node.where = where.empty() ? "" : where + " > ";
            node.where += node.roleName + (node.name.empty() ? "" : " \"" + node.name + "\"");
            const std::string below = node.where;
            nodes_.push_back(std::move(node));
            visitChildren(child, below, depth + 1);
        }
    }

    GDBusConnection* bus_;
    std::string app_;
    const std::atomic<bool>& stop_;
    std::vector<AccessibleNode> nodes_;
};

AccessibleTree readOnWorker(const std::atomic<bool>& stop) {
    AccessibleTree tree;
    try {
        const std::string address = accessibilityBusAddress();
        GError* error = nullptr;
        ConnectionRef bus{g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error)};
        if (!bus.c) {
            std::string message = "cannot join the accessibility bus at " + address + ": " +
                                  (error ? error->message : "unknown error");
            if (error) g_error_free(error);
            throw BusError(message);
        }
        tree.nodes = Walker(bus.c, ownApplicationName(bus.c), stop).walk();
    } catch (const BusError& e) {
        tree.error = e.what();
    }
    return tree;
}

}  // namespace

AccessibleTree readAccessibleTree() {
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    AccessibleTree tree;
    std::thread worker([&] {
        tree = readOnWorker(stop);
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
    static constexpr std::array<int, 17> kControls{checkBox,     checkMenuItem, colorChooser, comboBox,     menuItem,
                                                   pageTab,      passwordText,  pushButton,   radioButton,  radioMenuItem,
                                                   slider,       spinButton,    text,         toggleButton, entry,
                                                   link,         pushButtonMenu};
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
