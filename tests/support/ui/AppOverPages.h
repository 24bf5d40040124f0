#pragma once

#include <filesystem>
#include <memory>

#include "browser/MainQueue.h"
#include "browser/SearchSite.h"
#include "design/SystemAppearance.h"
#include "support/ui/FakePage.h"
#include "views/app/KelvoNuvexApp.h"

namespace nuvex::test {

// The whole application as a window test drives it: its pages from `pages`, its stores in
// `dataDirectory`, downloads in `downloads`, an assistant that never answers and a light desktop.
inline Glib::RefPtr<KelvoNuvexApp> appOverPages(PageFactory& pages, const SearchSite& site,
                                                const std::filesystem::path& dataDirectory,
                                                const std::filesystem::path& downloads) {
    KelvoNuvexApp::Options options;
    options.dataDirectory = dataDirectory;
    options.tabs.emplace(
        TabServices{pages, MainQueue::main(), [] { return endlessAI(); }, dataDirectory, site, downloads});
    options.appearance = std::make_shared<FixedSystemAppearance>();
    return KelvoNuvexApp::create(std::move(options));
}

}  // namespace nuvex::test
