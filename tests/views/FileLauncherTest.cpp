#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/MainLoop.h"
#include "support/TempHome.h"
#include "views/shared/FileLauncher.h"

namespace nuvex {
namespace {

constexpr const char* kInterface = R"xml(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>)xml";

// A file manager on the test's own session bus that records what it was asked to show.
class FakeFileManager {
public:
    explicit FakeFileManager(GDBusConnection* bus) : bus_(bus) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
        static const GDBusInterfaceVTable vtable{
            +[](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer self) {
                if (std::string(method) == "ShowItems") {
                    GVariantIter* iter = nullptr;
                    const char* startup = nullptr;
                    g_variant_get(parameters, "(as&s)", &iter, &startup);
                    const char* uri = nullptr;
                    while (g_variant_iter_next(iter, "&s", &uri))
                        static_cast<FakeFileManager*>(self)->shown.emplace_back(uri);
                    g_variant_iter_free(iter);
                }
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr, nullptr, {}};
        object_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1", node->interfaces[0],
                                                    &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        owner_ = g_bus_own_name_on_connection(
            bus_, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
            +[](GDBusConnection*, const char*, gpointer self) { static_cast<FakeFileManager*>(self)->owned = true; },
            nullptr, this, nullptr);
    }
    ~FakeFileManager() {
        g_bus_unown_name(owner_);
        g_dbus_connection_unregister_object(bus_, object_);
    }

    bool owned = false;
    std::vector<std::string> shown;

private:
    GDBusConnection* bus_;
    guint object_ = 0;
    guint owner_ = 0;
};

class FileLauncherTest : public test::TempHomeTest {
protected:
    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) GTEST_SKIP() << "the session bus does not answer";
    }
    void TearDown() override {
        if (bus) g_object_unref(bus);
    }

    DesktopFileLauncher launcher{[this](const std::string& folder) { openedFolders.push_back(folder); }};
    std::vector<std::string> openedFolders;
    GDBusConnection* bus = nullptr;
};

TEST_F(FileLauncherTest, ShowInFolderAsksTheFileManagerToSelectTheFile) {
    FakeFileManager manager(bus);
    ASSERT_TRUE(test::runUntil([&] { return manager.owned; }));
    const auto file = dataHome() / "Downloads" / "report one.pdf";
    launcher.showInFolder(file);
    ASSERT_TRUE(test::runUntil([&] { return !manager.shown.empty(); }));
    EXPECT_EQ(manager.shown, std::vector<std::string>{"file://" + (dataHome() / "Downloads").string() +
                                                      "/report%20one.pdf"});
    test::drainMainContext();
    EXPECT_TRUE(openedFolders.empty());
}

TEST_F(FileLauncherTest, WithoutAFileManagerTheFolderOpensInstead) {
    const auto file = dataHome() / "Downloads" / "report.pdf";
    launcher.showInFolder(file);
    ASSERT_TRUE(test::runUntil([&] { return !openedFolders.empty(); }));
    EXPECT_EQ(openedFolders, std::vector<std::string>{"file://" + (dataHome() / "Downloads").string()});
}

}  // namespace
}  // namespace nuvex
