/*
 * Holds the style rules for the find bar, the reader view with its summary card, and the downloads
 * panel, and installs them through addDisplayRules. Colours are given as named @nuvex_ colours
 * rather than fixed values, so the rules follow whatever those names are set to. The find field
 * drops its entry frame so it sits flat in the bar, and it turns to the danger colour while it
 * carries the no-match class. Download icons take the accent, success or danger colour by their
 * in-progress, finished or failed class. The progress trough and bar are held to 4 px.
 */
#include "views/browser/BrowserPartsStyle.h"

#include "views/DisplayRules.h"

namespace nuvex::partsstyle {

namespace {

// Sizes are CSS px; 0.5 px hairlines are drawn as inset shadows, which GTK renders at that width.
constexpr const char* kRules = R"css(
.nuvex-find-bar { background-color: @nuvex_surface; min-height: 34px; padding: 0 12px;
  box-shadow: inset 0 -0.5px 0 0 @nuvex_border; font-size: 12px; }
.nuvex-find-bar > image.nuvex-find-glyph { color: @nuvex_text_tertiary; }
.nuvex-find-field, .nuvex-find-field > text { background: none; border: none; box-shadow: none; outline: none;
  padding: 0; min-height: 0; font-size: 12.5px; font-weight: 500; color: @nuvex_text_primary; }
.nuvex-find-field.nuvex-no-match, .nuvex-find-field.nuvex-no-match > text { color: @nuvex_danger; }
.nuvex-find-bar .nuvex-find-step { color: @nuvex_text_secondary; }
.nuvex-find-bar .nuvex-find-close { color: @nuvex_text_tertiary; }

.nuvex-reader, .nuvex-reader > viewport { background-color: @nuvex_background; }
.nuvex-reader-title { font-weight: 700; color: @nuvex_text_primary; }
.nuvex-reader-byline { font-size: 11px; color: @nuvex_text_secondary; }
.nuvex-reader-divider { background-color: @nuvex_border; min-height: 1px; }
textview.nuvex-reader-body, textview.nuvex-reader-body > text { background: none; color: @nuvex_text_primary; }
.nuvex-reader-error label, .nuvex-reader-error image { font-size: 13.5px; color: @nuvex_text_secondary; }
.nuvex-reader-card { background-color: @nuvex_accent_subtle; border-radius: 10px; padding: 16px; }
.nuvex-reader-card-title label, .nuvex-reader-card-title image { font-size: 11px; color: @nuvex_accent_indigo; }
.nuvex-reader-card-model { font-size: 11px; color: @nuvex_text_secondary; }
.nuvex-reader-summarize { background: none; border: none; box-shadow: none; padding: 0 2px; min-height: 0;
  min-width: 0; }
.nuvex-reader-summarize label { font-size: 11px; color: @nuvex_accent; }
.nuvex-reader-summarizing { font-size: 11px; color: @nuvex_text_secondary; }
.nuvex-reader-card-error label, .nuvex-reader-card-error image { font-size: 11px; color: @nuvex_danger; }
textview.nuvex-reader-summary, textview.nuvex-reader-summary > text { background: none;
  color: @nuvex_text_primary; font-size: 13.5px; }

.nuvex-downloads { background-color: @nuvex_surface; border-radius: 14px;
  box-shadow: 0 2px 12px rgba(0, 0, 0, 0.06), inset 0 0 0 0.5px @nuvex_border; }
.nuvex-downloads-header { padding: 12px; }
.nuvex-downloads-title { font-size: 13.5px; font-weight: 500; color: @nuvex_text_primary; }
.nuvex-downloads-clear { padding: 2px 8px; min-height: 0; }
.nuvex-downloads-clear label { font-size: 11px; color: @nuvex_accent; }
.nuvex-downloads .nuvex-downloads-close { color: @nuvex_text_tertiary; }
.nuvex-downloads-divider { background-color: @nuvex_border; min-height: 1px; }
.nuvex-downloads-list, .nuvex-downloads-list > viewport { background: none; }
.nuvex-downloads-empty { font-size: 11px; color: @nuvex_text_tertiary; padding: 20px; }
.nuvex-download-row { padding: 12px; }
.nuvex-download-name { font-size: 12px; color: @nuvex_text_primary; }
.nuvex-download-status { font-size: 11px; color: @nuvex_text_tertiary; }
.nuvex-download-row progressbar > trough { min-height: 4px; min-width: 0; }
.nuvex-download-row progressbar > trough > progress { min-height: 4px; background-color: @nuvex_accent; }
.nuvex-download-icon.nuvex-in-progress { color: @nuvex_accent; }
.nuvex-download-icon.nuvex-finished { color: @nuvex_success; }
.nuvex-download-icon.nuvex-failed { color: @nuvex_danger; }
.nuvex-download-row .nuvex-download-action { color: @nuvex_text_secondary; }
)css";

}  // namespace

// May be called any number of times; the rules are added until one call succeeds.
void ensureInstalled() {
    // One flag for every caller in the process, as a function-local static.
    static bool installed = false;
    // The flag takes the result of addDisplayRules. A failed install leaves it false, so the next
    // call tries again; after a success, the rules are never added a second time.
    if (!installed) installed = addDisplayRules(kRules);
}

}  // namespace nuvex::partsstyle
