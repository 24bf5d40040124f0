// Private windows' website data on real WebKitGTK views (run under Xvfb): shared among the private
// windows open together, kept from the normal ones, and gone with the last private window.
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <string>

#include "WebKitTabFixture.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"
#include "support/TempHome.h"

namespace nuvex {
namespace {

using test::runUntil;

TEST_F(WebKitTabTest, PrivateWindowsShareCookiesThatNormalWindowsDoNotSee) {
    page("/set", "<script>document.cookie = 'flavour=mint; path=/'; document.title = 'set';</script>");
    page("/show", "<script>document.title = 'cookie:' + document.cookie;</script>");
    auto title = [](Page& page) { return page.state().title; };

    auto first = factory_.create(Profile::privateProfile());
    first->load(server_.url("/set"));
    ASSERT_TRUE(runUntil([&] { return title(*first) == "set"; }));

    auto second = factory_.create(Profile::privateProfile());  // another private window
    second->load(server_.url("/show"));
    ASSERT_TRUE(runUntil([&] { return title(*second).starts_with("cookie:"); }));
    EXPECT_EQ(title(*second), "cookie:flavour=mint");

    auto normal = factory_.create(Profile::defaultProfile());
    normal->load(server_.url("/show"));
    ASSERT_TRUE(runUntil([&] { return title(*normal).starts_with("cookie:"); }));
    EXPECT_EQ(title(*normal), "cookie:");

    EXPECT_EQ(store_.networkSession(Profile::privateProfile()),
              store_.networkSession(Profile::privateProfile()));
    EXPECT_EQ(store_.networkSession(Profile::defaultProfile()),
              store_.networkSession(Profile::defaultProfile()));
    EXPECT_NE(store_.networkSession(Profile::defaultProfile()),
              store_.networkSession(Profile::privateProfile()));
}

// Private windows hold the private session while they are open. Pages made after the last hold went
// start from nothing; the pages still open in the old session, and the windows they open, keep it
// until they go, and then nothing is left of it.
TEST_F(WebKitTabTest, APrivateSessionEndsForNewPagesWithItsLastHoldAndGoesWithItsLastPage) {
    page("/set", "<script>document.cookie = 'flavour=mint; path=/'; document.title = 'set';</script>");
    page("/show", "<script>document.title = 'cookie:' + document.cookie;</script>");
    const Profile& priv = Profile::privateProfile();
    auto shows = [&](Page& page) {
        page.load(server_.url("/show"));
        EXPECT_TRUE(
            runUntil([&] { return page.state().title.starts_with("cookie:") && !page.state().isLoading; }));
        std::string title = page.state().title;
        page.load(server_.url("/a"));  // the next check waits for a title of its own
        EXPECT_TRUE(runUntil([&] { return page.state().title == "A"; }));
        return title;
    };

    auto firstWindow = factory_.holdSession(priv);
    auto secondWindow = factory_.holdSession(priv);
    ASSERT_TRUE(firstWindow && secondWindow);
    EXPECT_EQ(factory_.holdSession(Profile::defaultProfile()), nullptr);
    auto old = factory_.create(priv);
    old->load(server_.url("/set"));
    ASSERT_TRUE(runUntil([&] { return old->state().title == "set"; }));
    WebKitNetworkSession* oldSession = webkit_web_view_get_network_session(old->webView());

    firstWindow.reset();
    auto beside = factory_.create(priv);
    EXPECT_EQ(shows(*beside), "cookie:flavour=mint");

    secondWindow.reset();
    auto next = factory_.create(priv);
    EXPECT_EQ(shows(*next), "cookie:");
    EXPECT_NE(webkit_web_view_get_network_session(next->webView()), oldSession);
    auto nextSuspended = factory_.createReleased(priv);
    EXPECT_EQ(shows(*nextSuspended), "cookie:");

    EXPECT_EQ(shows(*old), "cookie:flavour=mint");
    auto popup = factory_.createRelated(*old);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(shows(*popup), "cookie:flavour=mint");

    bool gone = false;
    GWeakNotify noteGone = +[](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; };
    g_object_weak_ref(G_OBJECT(oldSession), noteGone, &gone);
    old.reset();
    beside.reset();
    test::drainMainContext();
    EXPECT_FALSE(gone) << "a page still open lost its session";
    popup.reset();
    EXPECT_TRUE(runUntil([&] { return gone; }));
    if (!gone) g_object_weak_unref(G_OBJECT(oldSession), noteGone, &gone);
}

// A download outlives the private window it began in, even the last one: its session goes only
// once the download is done with it.
TEST_F(WebKitTabTest, ADownloadBegunInTheLastPrivateWindowEndsWholeAfterTheWindowCloses) {
    test::RequestGate gate;
    const std::string head(100000, 'h'), tail(100000, 't');
    server_.routeHeld("/big.bin", head, tail, gate);
    server_.route("/big.bin", test::PageServer::Response{200, "application/octet-stream", ""});
    const Profile& priv = Profile::privateProfile();
    auto window = factory_.holdSession(priv);
    auto m = manager(priv);
    Tab& tab = m->newTab(server_.url("/a"), Select::yes);
    ASSERT_TRUE(runUntil([&] { return loaded(tab, server_.url("/a")); }));
    tab.load(server_.url("/big.bin"));
    const auto& items = m->downloads().items();
    ASSERT_TRUE(runUntil([&] { return !items.empty() && items[0].receivedBytes >= 100000; }));
    const std::filesystem::path file = *items[0].fileURL;

    m.reset();
    window.reset();
    test::drainMainContext();
    gate.open();
    std::error_code ec;
    EXPECT_TRUE(runUntil([&] { return std::filesystem::file_size(file, ec) == head.size() + tail.size(); }))
        << file << " holds " << std::filesystem::file_size(file, ec) << " bytes";
    EXPECT_EQ(test::readFile(file), head + tail);
}

}  // namespace
}  // namespace nuvex
