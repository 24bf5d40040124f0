// The AI panel's controller over fake tabs, models, keys and a loopback provider.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "ai/AIService.h"
#include "support/FakeProvider.h"
#include "support/MainLoop.h"
#include "support/PanelFakes.h"
#include "util/Json.h"
#include "viewmodels/AISidebarController.h"

namespace nuvex {

inline PageContext page(std::string title, std::string url, std::string markdown) {
    return PageContext::baked(std::move(title), std::move(url), std::move(markdown));
}

class AISidebarControllerTest : public ::testing::Test {
public:
    AISidebarControllerTest() {
        model.id = "fake-model";
        model.provider = ProviderID::openai;
        model.displayName = "Fake Model";
        model.contextWindow = 128000;
        model.isRecommended = true;
        model.customBaseURL = fake.baseURL("/v1");
        models.catalog = {model};
        keys.keys[ProviderID::openai] = "sk-test";
    }

    AISidebarController& controller() {
        if (!controller_)
            controller_ = std::make_unique<AISidebarController>(tabs, models, keys, mailbox, timer.timer());
        return *controller_;
    }
    // The panel goes away as a window closes it: told first, then destroyed.
    void closePanel() {
        if (controller_) controller_->panelClosed();
        controller_.reset();
    }

    // The body of the request at `index` as JSON.
    json::Json requestBody(std::size_t index) {
        auto requests = fake.requests();
        return json::Json::parse(requests.at(index).body);
    }
    // The system prompt and the user text of a Chat Completions request.
    std::pair<std::string, std::string> prompts(std::size_t index) {
        auto body = requestBody(index);
        std::string system;
        std::string user;
        for (const auto& message : body.at("messages")) {
            if (message.at("role") == "system") system = message.at("content").get<std::string>();
            if (message.at("role") == "user") user = message.at("content").get<std::string>();
        }
        return {system, user};
    }
    bool streamEnded(test::PanelTab& tab) {
        return test::runUntil([&] { return !tab.ai.isStreaming(); });
    }

    test::FakeProvider fake;
    AIModel model;
    test::PanelTabs tabs;
    test::PanelModels models;
    test::PanelKeys keys;
    test::PanelMailbox mailbox;
    test::ManualTimer timer;
    std::unique_ptr<AISidebarController> controller_;
};

}  // namespace nuvex
