#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "browser/SearchSite.h"
#include "browser/TabManager.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"
#include "support/ui/FakePage.h"

namespace nuvex::test {

inline constexpr const char* kHome = "https://search.test/";

// A window's tab manager over fake pages, with the main queue, clock and suspension timer run by
// hand and its files in a temporary directory.
class TabManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<TabManager> make(const Profile& profile = Profile::defaultProfile(),
                                     HistoryService* history = nullptr) {
        return std::make_unique<TabManager>(
            profile, history,
            TabServices{factory_, queue_, [] { return test::endlessAI(); }, dir_.path(), site_,
                        dir_ / "Downloads", clock_.clock(), timer_.timer()});
    }
    // Lets `seconds` pass and the suspension timer fire.
    void idle(double seconds) {
        clock_.advance(seconds);
        timer_.fire();
    }

    std::filesystem::path sessionPath(const Profile& profile = Profile::defaultProfile()) const {
        return SessionFile::fileFor(dir_.path(), profile);
    }
    std::string sessionBytes(TabManager& m) {
        m.session()->flush();
        return test::readFile(sessionPath());
    }
    static FakePage& page(Tab& tab) { return static_cast<FakePage&>(tab.page()); }
    // Opens tabs on the given addresses (mirrored), selecting the first.
    std::vector<Tab*> open(TabManager& m, std::initializer_list<const char*> urls) {
        std::vector<Tab*> out;
        for (const char* u : urls) out.push_back(&m.newTab(std::string(u), Select::no));
        queue_.runAll();
        return out;
    }
    std::vector<Tab*> order(const TabManager& m) const {
        std::vector<Tab*> out;
        for (const auto& t : m.tabs()) out.push_back(t.get());
        return out;
    }

    test::TempDir dir_;
    test::ManualClock clock_;
    test::ManualRepeatingTimer timer_;
    ManualQueue queue_;
    FakePageFactory factory_;
    SearchSite site_{kHome};
    std::vector<std::string> journal_;
};

}  // namespace nuvex::test
