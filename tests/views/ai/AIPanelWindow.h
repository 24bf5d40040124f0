#pragma once

#include <gtest/gtest.h>
#include <gtkmm/revealer.h>
#include <webkit/webkit.h>

#include <memory>
#include <string>

#include "ai/AIAction.h"
#include "app/AppEnvironment.h"
#include "app/WindowState.h"
#include "browser/MainQueue.h"
#include "content/ContentExtractor.h"
#include "design/ThemeEngine.h"
#include "platform/ProfileStore.h"
#include "platform/WebKitPage.h"
#include "providers/OpenAICompatibleClient.h"
#include "services/SecureKeyStore.h"
#include "support/FakeProvider.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"
#include "support/ui/TestWebView.h"
#include "support/ui/WindowCapture.h"
#include "util/Json.h"
#include "views/RealPageWindow.h"
#include "views/ThemeStyle.h"
#include "views/ai/AISidebarView.h"
#include "views/app/BrowserWindow.h"
#include "views/browser/OmniboxView.h"
#include "views/browser/ToolbarView.h"

namespace nuvex::test {

// A browser window over real web views and a loopback page server, whose tabs' AI runners talk to
// the fake provider. "/article" holds a passage (`kPassage`, in the element with id "passage") well
// below the top of the page.
class AIPanelWindow : public RealPageWindow {
protected:
    static constexpr const char* kPassage = "Rewrite this clumsy sentence, please.";

    AIPanelWindow() {
        server.route("/", {200, "text/html; charset=utf-8", "<title>Home</title><p>home</p>"});
        server.route("/article",
                     {200, "text/html; charset=utf-8",
                      "<html lang='en'><head><title>Otters at play</title></head><body><article>"
                      "<h1>Otters at play</h1><p id='passage' style='margin-top:200px'>" +
                          std::string(kPassage) +
                          "</p><p>Otters hold hands while they sleep, so that they do not drift apart on the "
                          "water. They also keep a favourite stone in a pouch of skin under the forearm.</p>"
                          "</article></body></html>"});
    }
    static AIService& aiOf(Tab& tab) { return tab.ai(); }

    BrowserWindowView& open(TabServices services) {
        window =
            std::make_unique<BrowserWindow>(Profile::defaultProfile(), WindowServices{theme, env, services});
        EXPECT_TRUE(showAndSettle(*window, 1280, 820));
        return window->view();
    }
    // Tabs whose runners reach the fake through the Chat Completions client.
    TabServices fakeProviderTabs() {
        return TabServices{
            pages,
            MainQueue::main(),
            [this] {
                return std::make_unique<AIService>([this](const AIModel& model) {
                    return std::unique_ptr<ProviderClient>(
                        std::make_unique<OpenAICompatibleClient>(model.provider, fake.baseURL("/v1")));
                });
            },
            dataHome(),
            site,
            dataHome() / "Downloads"};
    }
    // The web process paints on its own schedule: two animation frames of the page, then enough
    // frames of the window for what arrived (and the toolbar's fade-in) to be drawn.
    void captureWhenPainted(Tab& tab, const std::string& name) {
        bool pagePainted = false;
        webkit_web_view_call_async_javascript_function(
            tab.page().webView(),
            "return await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(1))));",
            -1, nullptr, nullptr, nullptr, nullptr,
            +[](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; }, &pagePainted);
        runUntil([&] { return pagePainted; });
        for (int i = 0; i < 15; ++i) waitForPaint(*window);
        EXPECT_FALSE(captureWindow(*window, name).empty());
    }
    // A key for OpenAI in the vault and its first model chosen for page actions.
    void useOpenAIWithAKey() {
        SecureKeyStore(appDataDir() / "vault.kv").saveKeys({{"openai", "sk-test-key-0123456789"}});
        const AIModel model = env->catalog().models(ProviderID::openai).front();
        env->actionModels().choose(AIActionClass::deep, ModelSelection{model.provider, model.id});
    }
    // Opens the AI panel and waits until it has slid in. Until then it is not on screen: nothing in
    // it is mapped, and its place moves with every frame.
    AISidebarView& showPanel(BrowserWindowView& view) {
        view.windowState().showAISidebar.set(true);
        drainMainContext();
        auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
        EXPECT_NE(panel, nullptr) << "the window shows no AI panel";
        auto* revealer = panel ? dynamic_cast<Gtk::Revealer*>(panel->get_parent()) : nullptr;
        EXPECT_TRUE(revealer && runUntil([&] { return revealer->get_child_revealed(); }))
            << "the AI panel never came in";
        return *panel;
    }
    std::string userText(std::size_t request) {
        const auto body = json::Json::parse(fake.requests().at(request).body);
        return body.at("messages").back().at("content").get<std::string>();
    }

    FakeProvider fake;
};

}  // namespace nuvex::test
