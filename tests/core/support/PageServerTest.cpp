/*
 * Checks a local HTTP test server that answers from a fixture folder and from registered routes,
 * and counts requests per path. The first test sends real GETs through an httplib client and
 * compares the status, body and Content-Type of each case. The second checks that destroying the
 * server is not held up by a route set to hang. The third checks the size bounds of a generated
 * long article.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include "support/PageServer.h"
#include "support/TempHome.h"

namespace nuvex::test {
namespace {

TEST(PageServerTest, ServesFixturesAndRoutes) {
    TempDir fixtures;
    writeFile(fixtures / "page.html", "<p>fixture</p>");
    writeFile(fixtures / "data.json", "{}");
    PageServer server(fixtures.path());
    // This route is registered on a path that also exists as a fixture, so the first case shows
    // that a route answers in place of the file.
    server.route("/page.html", PageServer::Response{200, "text/html", "<p>route wins</p>"});
    server.route("/echo", PageServer::Handler([](const PageServer::Request& r) {
                     // The handler gets the path without its query and the query as a lookup by
                     // key, which is why /echo?q=x answers "/echo?x".
                     return PageServer::Response{201, "text/plain", r.path + "?" + r.query.at("q")};
                 }));

    httplib::Client client("127.0.0.1", server.port());
    struct Case {
        std::string path;
        int status;
        std::string body;
        std::string contentType;
    };
    const Case cases[] = {
        {"/page.html", 200, "<p>route wins</p>", "text/html"},
        {"/data.json", 200, "{}", "application/json"},
        {"/echo?q=x", 201, "/echo?x", "text/plain"},
        {"/missing.html", 404, "", "text/html; charset=utf-8"},
        {"/../etc/passwd", 404, "", "text/html; charset=utf-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto res = client.Get(c.path.c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        // An empty expected body means the body is not checked, as in the 404 cases.
        if (!c.body.empty()) {
            EXPECT_EQ(res->body, c.body);
        }
        EXPECT_EQ(res->get_header_value("Content-Type"), c.contentType);
    }
    // The count is one because only a single GET asked for /page.html, and a path never asked for
    // counts zero.
    EXPECT_EQ(server.requestCount("/page.html"), 1);
    EXPECT_EQ(server.requestCount("/never"), 0);
    EXPECT_EQ(server.url("/a"), "http://127.0.0.1:" + std::to_string(server.port()) + "/a");
}

TEST(PageServerTest, HangingRouteLetsTheServerStop) {
    auto server = std::make_unique<PageServer>();
    server->hang("/slow");
    httplib::Client client("127.0.0.1", server->port());
    client.set_read_timeout(30, 0);
    // The GET runs on its own thread because it blocks on the hanging route. The yield loop waits
    // until the server has counted it, so the reset happens while the request is still open.
    std::jthread caller([&] { client.Get("/slow"); });
    while (server->requestCount("/slow") == 0) std::this_thread::yield();
    server.reset();  // must not wait for the hanging answer
    caller.join();
}

TEST(PageServerTest, LongArticleHasTheAskedSize) {
    const std::string page = makeLongArticle(100000);
    EXPECT_GE(page.size(), 100000u);
    EXPECT_LT(page.size(), 102000u);
    EXPECT_NE(page.find("<h2>Section 1</h2>"), std::string::npos);
}

}  // namespace
}  // namespace nuvex::test
