#pragma once

#include <glibmm/main.h>

#include <functional>

#include "TabsFixture.h"
#include "browser/MainQueue.h"
#include "design/SystemAppearance.h"
#include "views/app/KelvoNuvexApp.h"

namespace nuvex::test {

// The whole application under its own main loop, over fake pages in a temporary data folder.
class AppFixture : public TabsFixture {
protected:
    Glib::RefPtr<KelvoNuvexApp> makeApp() {
        KelvoNuvexApp::Options options;
        options.dataDirectory = dataHome();
        options.tabs.emplace(TabServices{pages, MainQueue::main(), [] { return endlessAI(); }, dataHome(), site,
                                         dataHome() / "Downloads"});
        options.appearance = desktop;
        return KelvoNuvexApp::create(std::move(options));
    }

    // Runs the application; `script` runs once the launch window is up. Returns run()'s status.
    int run(const Glib::RefPtr<KelvoNuvexApp>& app, std::function<void()> script) {
        app->signal_activate().connect([script] { Glib::signal_idle().connect_once(script); }, true);
        char name[] = "kelvo-nuvex";
        char* argv[] = {name, nullptr};
        return app->run(1, argv);
    }

    // The desktop's light or dark preference that the application sees.
    std::shared_ptr<FixedSystemAppearance> desktop = std::make_shared<FixedSystemAppearance>();
};

}  // namespace nuvex::test
