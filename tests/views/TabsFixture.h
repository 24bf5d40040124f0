#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "browser/SearchSite.h"
#include "browser/TabManager.h"
#include "support/TempHome.h"
#include "support/ui/FakePage.h"
#include "support/ui/Gtk.h"
#include "support/ui/WindowCapture.h"

namespace nuvex::test {

// A window's tab manager over fake pages, with a main queue the test runs by hand.
class TabsFixture : public TempHomeTest {
protected:
    void SetUp() override { ensureGtk(); }

    std::unique_ptr<TabManager> makeTabs(const Profile& profile = Profile::defaultProfile()) {
        return std::make_unique<TabManager>(profile, nullptr,
                                            TabServices{pages, queue, [] { return endlessAI(); }, dataHome(),
                                                        site, dataHome() / "Downloads"});
    }

    // Opens a tab on `url` and lets its page state arrive.
    Tab& open(TabManager& tabs, const std::string& url, Select select = Select::yes) {
        Tab& tab = tabs.newTab(url, select);
        queue.runAll();
        return tab;
    }

    FakePage& pageOf(Tab& tab) { return static_cast<FakePage&>(tab.page()); }

    FakePageFactory pages;
    ManualQueue queue;
    SearchSite site{"https://search.test/"};
};

}  // namespace nuvex::test
