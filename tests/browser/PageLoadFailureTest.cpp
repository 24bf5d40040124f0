// Loads that fail or stall, on real WebKitGTK views against a loopback page server (run under Xvfb).
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "browser/ErrorPage.h"
#include "browser/MainQueue.h"
#include "browser/TabManager.h"
#include "features/HistoryService.h"
#include "platform/ProfileStore.h"
#include "platform/WebKitPage.h"
#include "platform/WebViewHost.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"
#include "support/PanelFakes.h"
#include "support/TempHome.h"
#include "support/WireServer.h"
#include "support/ui/FakePage.h"
#include "support/ui/Gtk.h"
#include "support/ui/WindowCapture.h"

namespace nuvex {
namespace {

using test::runUntil;

// The text a page's body shows, read from the page itself.
std::string bodyText(WebKitWebView* view) {
    std::optional<std::string> text;
    webkit_web_view_evaluate_javascript(
        view, "document.body ? document.body.innerText : ''", -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer out) {
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            std::string read;
            if (value && jsc_value_is_string(value)) {
                char* s = jsc_value_to_string(value);
                read = s;
                g_free(s);
            }
            if (value) g_object_unref(value);
            *static_cast<std::optional<std::string>*>(out) = read;
        },
        &text);
    EXPECT_TRUE(runUntil([&] { return text.has_value(); }));
    return text.value_or("");
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class PageLoadFailureTest : public test::TempHomeTest {
protected:
    PageLoadFailureTest() {
        test::ensureGtk();
        page("/a", "<title>A</title><p>page a</p>");
    }

    std::unique_ptr<TabManager> manager() {
        return std::make_unique<TabManager>(
            Profile::defaultProfile(), &history_,
            TabServices{factory_, MainQueue::main(), [] { return test::endlessAI(); }, root_ / "appdata", site_,
                        root_ / "Downloads"});
    }

    void page(const std::string& path, std::string html) {
        server_.route(path, test::PageServer::Response{200, "text/html; charset=utf-8", std::move(html)});
    }

    static bool settled(Tab& tab, const std::string& url, const std::string& title) {
        return tab.url.get() == url && tab.title.get() == title && !tab.isLoading.get() &&
               !webkit_web_view_is_loading(tab.page().webView());
    }

    const HistoryEntry* visit(const std::string& url) const {
        for (const auto& e : history_.entries())
            if (e.url == url) return &e;
        return nullptr;
    }

    test::PageServer server_;
    SearchSite site_{server_.url("/")};
    ProfileStore store_{root_ / "website-data", root_ / "website-cache"};
    test::ManualTimer timers_;
    WebKitPageFactory factory_{store_, ContentScriptInstaller{}, WebKitPage::kLoadTimeout, timers_.timer()};
    HistoryService history_{root_ / "history.json"};
};

TEST_F(PageLoadFailureTest, AnUnreachableAddressShowsWhyUnderThatAddressAndIsNoVisit) {
    // A port that was just free: nothing listens there now.
    std::string refused = std::make_unique<test::PageServer>()->url("/unreachable");
    auto m = manager();
    Tab& tab = m->newTab(server_.url("/a"), Select::yes);
    ASSERT_TRUE(runUntil([&] { return settled(tab, server_.url("/a"), "A") && visit(server_.url("/a")); }));

    tab.load(refused);
    ASSERT_TRUE(runUntil([&] { return settled(tab, refused, ErrorPage::kHeading); }))
        << tab.url.get().value_or("-") << " | " << tab.title.get() << " | " << tab.isLoading.get();
    std::string text = bodyText(tab.page().webView());
    EXPECT_TRUE(contains(text, ErrorPage::kHeading)) << text;
    EXPECT_TRUE(contains(text, refused)) << text;
    // The reason is the network's own words, on a line of their own between heading and address.
    std::string reason = text.substr(0, text.find(refused));
    reason.erase(0, reason.find(ErrorPage::kHeading) + std::string(ErrorPage::kHeading).size());
    EXPECT_NE(reason.find_first_not_of(" \n"), std::string::npos) << text;
    // The page before is one step back, and neither the failure nor the error page is a visit.
    EXPECT_TRUE(tab.canGoBack.get());
    EXPECT_EQ(visit(refused), nullptr);
    ASSERT_EQ(history_.entries().size(), 1u);
    EXPECT_EQ(visit(server_.url("/a"))->visitCount, 1);

    Gtk::Window window;
    WebViewHost host;
    window.set_child(host);
    host.show(tab);
    ASSERT_TRUE(test::showAndSettle(window, 900, 600));
    // The web process paints on its own schedule: wait for two of its animation frames first.
    bool painted = false;
    webkit_web_view_call_async_javascript_function(
        tab.page().webView(), "return await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(1))));",
        -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; }, &painted);
    runUntil([&] { return painted; });
    for (int i = 0; i < 3; ++i) test::waitForPaint(window);
    test::captureWindow(window, "tab-error-page");
}

TEST_F(PageLoadFailureTest, ALoadCutOffByItsTimerShowsTheErrorPageAndReloadTriesAgain) {
    test::RequestGate gate;
    auto answered = std::make_shared<std::atomic<int>>(0);
    server_.route("/slow", [answered, wait = gate.waiter()](const test::PageServer::Request&) {
        if ((*answered)++ == 0) wait();
        return test::PageServer::Response{200, "text/html; charset=utf-8", "<title>Slow</title><p>at last</p>"};
    });
    auto m = manager();
    Tab& tab = m->newTab(server_.url("/slow"), Select::yes);
    ASSERT_TRUE(runUntil([&] { return gate.waiting() == 1 && timers_.armed() > 0; }));
    EXPECT_EQ(timers_.delays.back(), WebKitPage::kLoadTimeout);

    timers_.fireAll();
    ASSERT_TRUE(runUntil([&] { return settled(tab, server_.url("/slow"), ErrorPage::kHeading); }));
    std::string text = bodyText(tab.page().webView());
    EXPECT_TRUE(contains(text, ErrorPage::kTimedOut)) << text;
    EXPECT_TRUE(contains(text, server_.url("/slow"))) << text;
    EXPECT_TRUE(history_.entries().empty());

    gate.open();
    tab.page().reload();
    ASSERT_TRUE(runUntil([&] { return settled(tab, server_.url("/slow"), "Slow") && visit(server_.url("/slow")); }));
    EXPECT_EQ(server_.requestCount("/slow"), 2);
    EXPECT_EQ(visit(server_.url("/slow"))->title, "Slow");
    EXPECT_EQ(visit(server_.url("/slow"))->visitCount, 1);
    EXPECT_TRUE(contains(bodyText(tab.page().webView()), "at last"));
}

TEST_F(PageLoadFailureTest, OnceTheDocumentHasCommittedTheTimerNoLongerCutsThePageOff) {
    test::RequestGate gate;
    server_.route("/picture.png", [wait = gate.waiter()](const test::PageServer::Request&) {
        wait();
        return test::PageServer::Response{404, "text/plain", ""};
    });
    page("/gallery", "<title>Gallery</title><p>one picture</p><img src=\"/picture.png\">");
    auto m = manager();
    Tab& tab = m->newTab(server_.url("/gallery"), Select::yes);
    // The document is there while its picture still hangs.
    ASSERT_TRUE(runUntil([&] { return gate.waiting() == 1 && tab.title.get() == "Gallery"; }));
    ASSERT_TRUE(webkit_web_view_is_loading(tab.page().webView()));
    timers_.fireAll();
    test::drainMainContext();

    gate.open();
    ASSERT_TRUE(runUntil([&] { return visit(server_.url("/gallery")) != nullptr; }));
    EXPECT_EQ(visit(server_.url("/gallery"))->title, "Gallery");
    EXPECT_TRUE(contains(bodyText(tab.page().webView()), "one picture"));
}

// How a download's answer ends on the wire, and what the user is shown for it. Each file is
// 2,000,000 bytes; a cut one stops after 200,000.
enum class Verdict {
    failed,    // shown as failed, nothing left on disk
    complete,  // shown as finished, the file holds every byte sent
    // The connection ended at the end of a chunk, short of the empty last chunk. The engine's HTTP
    // layer reads that as a whole body (the README lists it among what the browser cannot tell).
    // Whatever it reports, the row and the disk agree: failed and no file, or finished and the bytes
    // that came.
    engineDecides,
};

struct DownloadEndCase {
    std::string name;
    std::string wire;  // the whole answer, head included; the server closes the connection after it
    Verdict verdict;
    std::uintmax_t bytes;  // what reached the client of the body
};

std::vector<DownloadEndCase> downloadEndCases() {
    using test::WireServer;
    const std::string part(100000, 'x');
    std::string whole;
    for (int i = 0; i < 20; ++i) whole += part;
    const std::string cut = part + part;
    const std::string length = WireServer::downloadHead("Content-Length: 2000000\r\n");
    const std::string chunked = WireServer::downloadHead("Transfer-Encoding: chunked\r\n");
    std::string twoChunks = WireServer::chunk(part) + WireServer::chunk(part);
    std::string twentyChunks;
    for (int i = 0; i < 20; ++i) twentyChunks += WireServer::chunk(part);
    // One chunk announced for the whole file; the connection goes a tenth of the way into it.
    const std::string oneChunk = WireServer::chunk(whole);
    const std::string oneChunkCut = oneChunk.substr(0, oneChunk.find("\r\n") + 2 + cut.size());
    return {
        {"length-whole.bin", length + whole, Verdict::complete, whole.size()},
        {"length-cut.bin", length + cut, Verdict::failed, cut.size()},
        {"chunked-whole.bin", chunked + twentyChunks + "0\r\n\r\n", Verdict::complete, whole.size()},
        {"chunked-cut-in-chunk.bin", chunked + oneChunkCut, Verdict::failed, cut.size()},
        {"chunked-cut-in-size-line.bin", chunked + twoChunks + "186", Verdict::failed, cut.size()},
        {"chunked-cut-before-first-chunk.bin", chunked, Verdict::engineDecides, 0},
        {"chunked-cut-between-chunks.bin", chunked + twoChunks, Verdict::engineDecides, cut.size()},
        {"chunked-cut-before-chunk-end.bin", chunked + twoChunks.substr(0, twoChunks.size() - 2),
         Verdict::engineDecides, cut.size()},
        // Neither length nor chunks: the body ends with the connection, by definition.
        {"unframed.bin", WireServer::downloadHead("Connection: close\r\n") + cut, Verdict::complete, cut.size()},
    };
}

// A download's file keeps its name only when the whole body arrived, however the answer was framed
// and wherever the connection ended.
TEST_F(PageLoadFailureTest, ADownloadWhoseConnectionEndsEarlyFailsAndLeavesNoFileUnderItsName) {
    using State = DownloadItem::State;
    test::WireServer wire;
    const auto cases = downloadEndCases();
    for (const auto& c : cases) wire.route("/" + c.name, c.wire);
    auto m = manager();
    Tab& tab = m->newTab(server_.url("/a"), Select::yes);
    ASSERT_TRUE(runUntil([&] { return settled(tab, server_.url("/a"), "A"); }));

    const auto& items = m->downloads().items();
    const auto folder = root_ / "Downloads";
    std::vector<std::string> kept;
    for (const auto& c : cases) {
        tab.load(wire.url("/" + c.name));
        ASSERT_TRUE(runUntil([&] {
            return !items.empty() && items[0].filename == c.name && items[0].state != State::inProgress;
        })) << c.name;
        const bool finished = items[0].state == State::finished;
        if (c.verdict != Verdict::engineDecides) {
            EXPECT_EQ(finished, c.verdict == Verdict::complete)
                << c.name << " is shown " << (finished ? "finished" : "failed") << " after " << items[0].receivedBytes
                << " bytes";
        }
        if (finished) {
            EXPECT_EQ(std::filesystem::file_size(folder / c.name), c.bytes) << c.name;
            kept.push_back(c.name);
        }
    }
    // Nothing of a failed download is left behind, under its name or another.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
    // No download is a visit, and the error page is not shown for them.
    EXPECT_EQ(tab.title.get(), "A");
}

// `bytes` coded as a server that compresses its answers sends them (Content-Encoding: gzip).
std::string gzipped(const std::string& bytes) {
    GZlibCompressor* gzip = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, -1);
    std::string coded(bytes.size() + bytes.size() / 100 + 1024, '\0');
    gsize read = 0, written = 0;
    GConverterResult result =
        g_converter_convert(G_CONVERTER(gzip), bytes.data(), bytes.size(), coded.data(), coded.size(),
                            G_CONVERTER_INPUT_AT_END, &read, &written, nullptr);
    g_object_unref(gzip);
    EXPECT_EQ(result, G_CONVERTER_FINISHED);
    EXPECT_EQ(read, bytes.size());
    coded.resize(written);
    return coded;
}

// Bytes that no coding makes smaller.
std::string randomBytes(std::size_t count) {
    std::mt19937 random(20261213);
    std::string bytes(count, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xff);
    return bytes;
}

// The engine hands a content-coded body over decoded, while its announced length counts the coded
// bytes: a whole file is kept whether its bytes compress or not, and a cut one still fails.
TEST_F(PageLoadFailureTest, ADownloadSentCompressedIsKeptWholeAndACutOneFails) {
    using State = DownloadItem::State;
    struct Case {
        std::string name;
        std::string bytes;  // the file as the server has it
        bool cut;           // the connection ends halfway through the coded body
    };
    std::string text;
    for (int i = 0; text.size() < 2000000; ++i) text += "line " + std::to_string(i) + " of a long log\n";
    const std::vector<Case> cases{
        {"gzip-text.log", text, false},
        {"gzip-random-300k.bin", randomBytes(300 * 1024), false},
        {"gzip-random-2m.bin", randomBytes(2 * 1024 * 1024), false},
        {"gzip-text-cut.log", text, true},
        {"gzip-random-cut.bin", randomBytes(2 * 1024 * 1024), true},
    };
    test::WireServer wire;
    for (const Case& c : cases) {
        const std::string coded = gzipped(c.bytes);
        const std::string head = test::WireServer::downloadHead(
            "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(coded.size()) + "\r\n");
        wire.route("/" + c.name, head + (c.cut ? coded.substr(0, coded.size() / 2) : coded));
    }
    auto m = manager();
    Tab& tab = m->newTab(server_.url("/a"), Select::yes);
    ASSERT_TRUE(runUntil([&] { return settled(tab, server_.url("/a"), "A"); }));

    const auto& items = m->downloads().items();
    const auto folder = root_ / "Downloads";
    for (const Case& c : cases) {
        tab.load(wire.url("/" + c.name));
        ASSERT_TRUE(runUntil([&] {
            return !items.empty() && items[0].filename == c.name && items[0].state != State::inProgress;
        })) << c.name;
        const std::filesystem::path file = folder / c.name;
        if (c.cut) {
            EXPECT_EQ(items[0].state, State::failed)
                << c.name << " after " << items[0].receivedBytes << " bytes";
            EXPECT_FALSE(std::filesystem::exists(file)) << c.name;
            continue;
        }
        EXPECT_EQ(items[0].state, State::finished)
            << c.name << " is shown failed after " << items[0].receivedBytes << " of " << c.bytes.size()
            << " bytes, announced " << items[0].totalBytes;
        EXPECT_EQ(items[0].receivedBytes, static_cast<std::int64_t>(c.bytes.size())) << c.name;
        if (!std::filesystem::exists(file)) {
            ADD_FAILURE() << c.name << " is not in the Downloads folder";
            continue;
        }
        EXPECT_TRUE(test::readFile(file) == c.bytes)
            << c.name << " holds " << std::filesystem::file_size(file) << " bytes";
    }
}

TEST(ErrorPageMarkup, OutsideTextNeverBecomesMarkup) {
    struct Case {
        std::string address, reason, mustHave, mustNotHave;
    };
    for (const Case& c : {
             Case{"http://x.test/<script>alert(1)</script>", "r", "&lt;script&gt;alert(1)&lt;/script&gt;", "<script"},
             Case{"http://x.test/\"onload=\"x", "r", "&quot;onload=&quot;x", "\"onload"},
             Case{"http://x.test/", "<b>bold</b> & more", "&lt;b&gt;bold&lt;/b&gt; &amp; more", "<b>"},
             Case{"http://x.test/\xff\xfe", "r", "http://x.test/\xef\xbf\xbd", "\xff"},
         }) {
        std::string html = ErrorPage::html(c.address, c.reason);
        EXPECT_NE(html.find(c.mustHave), std::string::npos) << c.address << " / " << c.reason;
        EXPECT_EQ(html.find(c.mustNotHave), std::string::npos) << c.address << " / " << c.reason;
    }
}

}  // namespace
}  // namespace nuvex
