// Find in page on real WebKitGTK views (run under Xvfb): every search is answered for its own query
// or not at all, and none for a page that is gone.
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "WebKitTabFixture.h"
#include "support/MainLoop.h"

namespace nuvex {
namespace {

using test::runUntil;

TEST_F(WebKitTabTest, FindReportsFoundNotFoundAndEmpty) {
    page("/find", "<title>F</title><p>Hello wonderful world</p>");
    auto m = manager();
    Tab& tab = m->newTab(server_.url("/find"), Select::yes);
    ShownTabs shown;
    shown.host.show(tab);
    ASSERT_TRUE(runUntil([&] { return loaded(tab, server_.url("/find")); }));

    struct Case {
        std::string query;
        bool found;
    };
    for (const Case& c :
         {Case{"WONDERFUL", true}, Case{"absent words", false}, Case{"", false}, Case{"world", true}}) {
        std::optional<bool> result;
        tab.find(c.query, FindDirection::forward, [&](bool found) { result = found; });
        ASSERT_TRUE(runUntil([&] { return result.has_value(); })) << c.query;
        EXPECT_EQ(*result, c.found) << c.query;
    }
}

// Keys come faster than a page answers: every search asked in one go gets either no answer (one
// replaced before it ran) or its own, never another's; the last one asked always gets its own.
TEST_F(WebKitTabTest, AFindIsAnsweredForItsOwnQueryOrNotAtAllAndTheLastOneAlways) {
    page("/find", "<title>F</title><p>Hello wonderful world</p>");
    auto m = manager();
    Tab& tab = m->newTab(server_.url("/find"), Select::yes);
    ShownTabs shown;
    shown.host.show(tab);
    ASSERT_TRUE(runUntil([&] { return loaded(tab, server_.url("/find")); }));

    const std::vector<std::pair<std::string, bool>> queries = {
        {"wonderful", true}, {"zzz", false}, {"world", true}, {"qqq", false}, {"w", true}, {"hello", true}};
    std::vector<std::pair<std::string, bool>> answers;
    for (const auto& [query, inPage] : queries)
        tab.find(query, FindDirection::forward,
                 [&answers, query](bool found) { answers.emplace_back(query, found); });
    ASSERT_TRUE(runUntil([&] { return !answers.empty() && answers.back().first == "hello"; }))
        << "the last search asked was never answered";
    test::drainMainContext();
    for (const auto& [query, found] : answers) {
        auto asked =
            std::find_if(queries.begin(), queries.end(), [&](const auto& q) { return q.first == query; });
        EXPECT_EQ(found, asked->second) << "\"" << query << "\" got an answer that is not its own";
    }
    EXPECT_EQ(answers.back(), std::make_pair(std::string("hello"), true));
    // The page marks and counts no more matches than a person could look through.
    EXPECT_LE(
        webkit_find_controller_get_max_match_count(webkit_web_view_get_find_controller(tab.page().webView())),
        1000u);
}

TEST_F(WebKitTabTest, AFindCutOffByTheEndOfTheWebProcessIsNeverAnswered) {
    page("/find", "<title>F</title><p>Hello wonderful world</p>");
    auto m = manager();
    Tab& tab = m->newTab(server_.url("/find"), Select::yes);
    ShownTabs shown;
    shown.host.show(tab);
    ASSERT_TRUE(runUntil([&] { return loaded(tab, server_.url("/find")); }));

    std::vector<std::string> answered;
    bool ended = false;
    g_signal_connect(
        tab.page().webView(), "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, int, gpointer flag) { *static_cast<bool*>(flag) = true; }), &ended);
    tab.find("wonderful", FindDirection::forward, [&](bool) { answered.push_back("before"); });
    webkit_web_view_terminate_web_process(tab.page().webView());
    ASSERT_TRUE(runUntil([&] { return ended; }));
    // The search that follows must not hand its predecessor an answer for the page that is gone.
    tab.find("world", FindDirection::forward, [&](bool) { answered.push_back("after"); });
    test::drainMainContext();
    for (const auto& who : answered) EXPECT_EQ(who, "after");
    g_signal_handlers_disconnect_by_data(tab.page().webView(), &ended);
}

}  // namespace
}  // namespace nuvex
