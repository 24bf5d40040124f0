// The session of a profile across its windows and restarts, with the whole application.
#include <glibmm/main.h>
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "browser/SessionFile.h"
#include "support/ui/FakePage.h"
#include "support/MainLoop.h"
#include "views/app/BrowserWindow.h"
#include "views/app/KelvoNuvexApp.h"

namespace nuvex {
namespace {

// One window's tabs as a user sees them: addresses in order, and which one is active.
struct WindowTabs {
    std::vector<std::string> urls;
    std::size_t active = 0;
    friend bool operator==(const WindowTabs&, const WindowTabs&) = default;
    friend std::ostream& operator<<(std::ostream& out, const WindowTabs& w) {
        out << "{";
        for (const auto& u : w.urls) out << u << " ";
        return out << "active " << w.active << "}";
    }
};

class SessionWindowsTest : public test::AppFixture {
protected:
    static WindowTabs tabsOf(BrowserWindow& w) {
        WindowTabs out;
        TabManager& m = w.view().tabManager();
        for (std::size_t i = 0; i < m.tabs().size(); ++i) {
            const Tab& t = *m.tabs()[i];
            const auto kept = t.isSuspended.get() ? t.suspendedURL() : t.url.get();
            out.urls.push_back(kept.value_or(""));
            if (m.activeTab() == &t) out.active = i;
        }
        return out;
    }

    // Every window's tabs, in the order the windows were opened.
    std::vector<WindowTabs> windowsOf(const Glib::RefPtr<KelvoNuvexApp>&) {
        std::vector<WindowTabs> out;
        for (BrowserWindow* w : opened_)
            if (w->get_visible()) out.push_back(tabsOf(*w));
        return out;
    }

    // Runs a launch of the application: `script` runs once the launch windows are up and ends it.
    void launch(const std::function<void(const Glib::RefPtr<KelvoNuvexApp>&)>& script,
                std::vector<std::string> arguments = {}) {
        auto app = makeApp();
        opened_.clear();
        app->signal_window_added().connect([this](Gtk::Window* w) {
            if (auto* b = dynamic_cast<BrowserWindow*>(w)) opened_.push_back(b);
        });
        // Later activations are the second launches a script asks for; only the first starts it.
        bool started = false;
        auto start = [&] {
            if (std::exchange(started, true)) return;
            Glib::signal_idle().connect_once([&] {
                test::settleMainContext();
                script(app);
            });
        };
        app->signal_activate().connect(start, true);
        app->signal_open().connect([&](const auto&, const auto&) { start(); }, true);
        arguments.insert(arguments.begin(), "kelvo-nuvex");
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(app->run(static_cast<int>(arguments.size()), argv.data()), 0);
    }

    // What a second launch of the program asks of the running one.
    void secondLaunch(const Glib::RefPtr<KelvoNuvexApp>& app) {
        app->activate();
        test::settleMainContext();
    }

    Tab& open(BrowserWindow& w, const std::string& url) {
        Tab& t = w.view().tabManager().newTab(url, Select::yes);
        test::settleMainContext();
        return t;
    }

    std::vector<BrowserWindow*> opened_;
};

const std::string kHome = "https://search.test/";

TEST_F(SessionWindowsTest, EveryOpenWindowComesBackWithItsTabsAfterAQuit) {
    std::vector<WindowTabs> before;
    std::size_t secondWindowTabs = 0;
    launch([&](const auto& app) {
        ASSERT_EQ(opened_.size(), 1u);
        open(*opened_[0], "https://a.test/");
        secondLaunch(app);
        ASSERT_EQ(opened_.size(), 2u);
        // A later window starts afresh, with no copy of the first one's tabs.
        secondWindowTabs = opened_[1]->view().tabManager().tabs().size();
        open(*opened_[1], "https://b.test/");
        open(*opened_[1], "https://c.test/");
        opened_[1]->view().tabManager().selectTab(1);
        test::settleMainContext();
        before = windowsOf(app);
        app->quitAll();
    });
    EXPECT_EQ(secondWindowTabs, 1u);
    ASSERT_EQ(before, (std::vector<WindowTabs>{{{kHome, "https://a.test/"}, 1},
                                               {{kHome, "https://b.test/", "https://c.test/"}, 1}}));

    std::vector<WindowTabs> after;
    launch([&](const auto& app) {
        after = windowsOf(app);
        app->quitAll();
    });
    EXPECT_EQ(after, before);
    // A build that knows one window only reads the first one and loses no tab of it.
    auto first = json::decodeDocument<SavedSession>(
        test::readFile(SessionFile::fileFor(dataHome(), Profile::defaultProfile())));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->tabs.size(), 2u);
    EXPECT_EQ(first->activeIndex, 1);
}

TEST_F(SessionWindowsTest, AWindowClosedWhileOthersStayOpenIsNotBroughtBackButTheLastOneIs) {
    launch([&](const auto& app) {
        open(*opened_[0], "https://a.test/");
        secondLaunch(app);
        open(*opened_[1], "https://b.test/");
        secondLaunch(app);
        open(*opened_[2], "https://c.test/");
        // The user closes the middle window, then the first: the last one open ends the run.
        opened_[1]->close();
        test::settleMainContext();
        opened_[0]->close();
        test::settleMainContext();
        opened_[2]->close();
    });
    std::vector<WindowTabs> after;
    launch([&](const auto& app) {
        after = windowsOf(app);
        app->quitAll();
    });
    EXPECT_EQ(after, (std::vector<WindowTabs>{{{kHome, "https://c.test/"}, 1}}));
}

TEST_F(SessionWindowsTest, ASessionOfOneTabListOpensAsOneWindowAndIsRewrittenWhole) {
    const auto file = SessionFile::fileFor(dataHome(), Profile::defaultProfile());
    const std::string saved =
        R"({"tabs":[{"url":"https://a.test/","pinned":true,"title":"Saved A"},{"url":"https://b.test/","pinned":false},)"
        R"({"url":"https://c.test/","pinned":false,"title":"Saved C"}],"activeIndex":1})";
    test::writeFile(file, saved);
    std::vector<WindowTabs> windows;
    bool pinned = false;
    launch([&](const auto& app) {
        windows = windowsOf(app);
        pinned = opened_[0]->view().tabManager().tabs()[0]->isPinned.get();
        app->quitAll();
    });
    EXPECT_EQ(windows, (std::vector<WindowTabs>{{{"https://a.test/", "https://b.test/", "https://c.test/"}, 1}}));
    EXPECT_TRUE(pinned);
    // One window is written as earlier builds wrote it, so they still open it.
    EXPECT_EQ(test::readFile(file), saved);
}

TEST_F(SessionWindowsTest, AnAddressFromTheCommandLineOpensInANewTabOfTheRunningWindow) {
    test::writeFile(SessionFile::fileFor(dataHome(), Profile::defaultProfile()),
                    R"({"tabs":[{"url":"https://a.test/","pinned":false}],"activeIndex":0})");
    std::vector<WindowTabs> atLaunch, afterSecond;
    launch(
        [&](const auto& app) {
            atLaunch = windowsOf(app);
            // What a second launch with an address hands to this one.
            app->open(Gio::File::create_for_uri("https://c.test/page"));
            test::settleMainContext();
            afterSecond = windowsOf(app);
            app->quitAll();
        },
        {"https://b.test/"});
    // The saved window comes back, and the address opens beside its tabs.
    EXPECT_EQ(atLaunch, (std::vector<WindowTabs>{{{"https://a.test/", "https://b.test/"}, 1}}));
    EXPECT_EQ(afterSecond,
              (std::vector<WindowTabs>{{{"https://a.test/", "https://b.test/", "https://c.test/page"}, 2}}));
}

// The command line's address, on a start of its own, takes the home tab's place; restored tabs
// beside it stay placeholders, so the address's page is the only one asked to load.
TEST_F(SessionWindowsTest, AnAddressOnTheCommandLineOfAStartIsTheOnlyPageLoaded) {
    struct Case {
        const char* name;
        std::optional<std::string> session;  // none: a fresh profile
        WindowTabs expected;
    };
    const std::vector<Case> cases = {
        {"a fresh profile", std::nullopt, {{"https://b.test/"}, 0}},
        {"a saved session",
         R"({"tabs":[{"url":"https://x.test/","pinned":false},{"url":"https://y.test/","pinned":false}],"activeIndex":1})",
         {{"https://x.test/", "https://y.test/", "https://b.test/"}, 2}},
    };
    const auto file = SessionFile::fileFor(dataHome(), Profile::defaultProfile());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        if (c.session) test::writeFile(file, *c.session);
        std::vector<WindowTabs> windows;
        std::vector<std::string> loaded;
        launch(
            [&](const auto& app) {
                windows = windowsOf(app);
                for (BrowserWindow* w : opened_)
                    for (const auto& tab : w->view().tabManager().tabs()) {
                        if (tab->isSuspended.get()) continue;
                        const auto& loads = static_cast<test::FakePage&>(tab->page()).loads;
                        loaded.insert(loaded.end(), loads.begin(), loads.end());
                    }
                app->quitAll();
            },
            {"https://b.test/"});
        EXPECT_EQ(windows, std::vector<WindowTabs>{c.expected});
        EXPECT_EQ(loaded, std::vector<std::string>{"https://b.test/"});
    }
}

}  // namespace
}  // namespace nuvex
