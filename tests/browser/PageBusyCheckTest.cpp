// The busy check on a real WebKitGTK view, with its scripts taken from bundles that hold all, some
// or none of them (run under Xvfb).
#include <gtest/gtest.h>
#include <sigc++/signal.h>
#include <webkit/webkit.h>

#include <optional>
#include <string>

#include "platform/GObjectRef.h"
#include "platform/PageBusyCheck.h"
#include "platform/WebKitPage.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"
#include "support/TempHome.h"
#include "support/ui/Gtk.h"
#include "support/ui/TestWebView.h"

namespace nuvex {
namespace {

using test::runUntil;

// Each case names which of the two scripts the bundle holds, and only the case with both expects
// the page to be reported not busy; a missing script makes the check answer busy, so the page is
// kept.
TEST(PageBusyCheckTest, APageIsKeptWhenTheCheckLacksAScript) {
    test::ensureGtk();
    test::PageServer server;
    server.route("/note", test::PageServer::Response{200, "text/html; charset=utf-8",
                                                     "<title>Note</title><textarea>preset</textarea>"});
    const ResourceBundle built = test::builtResourceBundle();
    struct Case {
        const char* what;
        bool watch;
        bool question;
        bool busy;
    };
    for (const Case& c : {
             Case{"both scripts", true, true, false},
             Case{"no question", true, false, true},
             Case{"no watch", false, true, true},
             Case{"neither", false, false, true},
         }) {
        SCOPED_TRACE(c.what);
        test::TempDir folder;
        // A fresh folder per case gets only the wanted scripts, copied from the built bundle as
        // "<name>.js", so the loaded bundle lacks the others.
        for (auto [name, wanted] : {std::pair{PageBusyCheck::kWatchScript, c.watch},
                                    std::pair{PageBusyCheck::kQuestionScript, c.question}})
            if (wanted) test::writeFile(folder / (std::string(name) + ".js"), *built.script(name));
        const auto scripts = PageBusyCheck::Scripts::load(ResourceBundle(folder.path()));
        EXPECT_EQ(scripts.complete(), c.watch && c.question);

        sigc::signal<void()> waits;
        // Every wait the check asks for is connected to a signal that is never emitted, so no
        // delay fires during the test.
        PageBusyCheck check([&](std::chrono::milliseconds, sigc::slot<void()> fire) { return waits.connect(fire); },
                            scripts);
        // The view gets an empty bundle, so its scripts come only from the check's install.
        test::TestWebView web{ResourceBundle()};
        check.install(web.contentManager(), WebKitPage::kScriptWorld);
        ASSERT_TRUE(web.load(server.url("/note")));
        auto cancellable = GObjectRef<GCancellable>::adopt(g_cancellable_new());
        std::optional<bool> busy;
        check.ask(web.view(), WebKitPage::kScriptWorld, cancellable.get(), [&](bool answer) { busy = answer; });
        // The answer comes through the callback; the main loop runs until it is set.
        ASSERT_TRUE(runUntil([&] { return busy.has_value(); }));
        EXPECT_EQ(*busy, c.busy);
        // Cancelling ends the ask's cancellable before this case's view and folder go out of
        // scope.
        g_cancellable_cancel(cancellable.get());
    }
}

}  // namespace
}  // namespace nuvex
