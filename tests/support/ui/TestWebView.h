#pragma once

#include <optional>
#include <string>

#include "util/ResourceBundle.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace nuvex::test {

// The resource bundle that the build assembles beside the executable. Inline so that it is compiled
// in the test suite, which knows the build folder.
#ifdef NUVEX_TEST_BINARY_DIR
inline ResourceBundle builtResourceBundle() {
    return ResourceBundle(std::filesystem::path(NUVEX_TEST_BINARY_DIR) / "bin" /
                          std::string(ResourceBundle::kFolderName));
}
#endif

// Runs a script in `world` (none: the page's own) of `view` and returns its value as JSON text
// (nothing when the script threw or returned undefined). Iterates the main loop while it waits.
std::optional<std::string> evaluateIn(WebKitWebView* view, const std::string& script, const char* world = nullptr);

// Adds `source` to the content manager as a script of our private world, run in the main frame at
// document end, as our page scripts are.
void addOurWorldScript(WebKitUserContentManager* manager, const char* source);

// A web view in a shown window, with its own content manager and an ephemeral network session, so
// pages lay out as in a real tab and nothing is written to the home folder. Needs a display.
class TestWebView {
public:
    // Installs the page scripts of `bundle` into the view's content manager.
    explicit TestWebView(const ResourceBundle& bundle);
    ~TestWebView();
    TestWebView(const TestWebView&) = delete;
    TestWebView& operator=(const TestWebView&) = delete;

    WebKitWebView* view() const { return view_; }
    WebKitUserContentManager* contentManager() const { return manager_; }

    // Loads the address and waits until the load finished; false when it failed.
    bool load(const std::string& url);

    // Runs a script in the page's own world and returns its value as JSON text (nothing when the
    // script threw or returned undefined).
    std::optional<std::string> evaluate(const std::string& script);
    // The same in the named script world.
    std::optional<std::string> evaluateInWorld(const std::string& script, const char* world);

private:
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* manager_ = nullptr;
};

}  // namespace nuvex::test
