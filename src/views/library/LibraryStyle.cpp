/*
 * Holds one CSS sheet for the bookmarks manager, the history sheet's ask bar and answer, and the
 * bookmark editor, installed through `addDisplayRules`. Its class names are the contract with the
 * widgets: IndexedList tags its list view `nuvex-library-list`, and the LibraryParts builders add
 * the title, search and divider classes. The list view's own rows have their background cleared,
 * and the hover shade is drawn on the `.nuvex-library-row` inside a hovered row. The `nuvex-stop`
 * and `nuvex-error` modifiers turn the ask button and answer text to the danger colour. Every
 * colour is a `@nuvex_` named colour, so the rules follow each theme.
 */
#include "views/library/LibraryStyle.h"

#include "views/DisplayRules.h"

namespace nuvex::librarystyle {

namespace {

// Sizes are CSS px.
constexpr const char* kRules = R"css(
.nuvex-library { background-color: @nuvex_background; color: @nuvex_text_primary; }
.nuvex-library-header { background-color: @nuvex_surface; padding: 16px; }
.nuvex-library-title { font-size: 20px; font-weight: 600; color: @nuvex_text_primary; }
.nuvex-library-title-icon { color: @nuvex_text_primary; }
.nuvex-library-search { background-color: @nuvex_surface_secondary; border-radius: 6px; padding: 0 12px;
  min-height: 28px; }
.nuvex-library-search image { color: @nuvex_text_tertiary; }
.nuvex-library-search entry, .nuvex-library-search text { background: none; border: none; box-shadow: none;
  outline: none; padding: 0; min-height: 0; font-size: 12.5px; font-weight: 500; color: @nuvex_text_primary; }
.nuvex-library-button { padding-left: 8px; padding-right: 8px; }
.nuvex-library-button label { color: @nuvex_accent; }
.nuvex-library-clear, .nuvex-library-clear > button { background: none; border: none; box-shadow: none;
  color: @nuvex_text_secondary; min-width: 44px; }
.nuvex-library-divider { background-color: @nuvex_border; min-height: 1px; }
.nuvex-library-problem { font-size: 11px; color: @nuvex_danger; padding: 6px 16px; background-color: @nuvex_surface; }
.nuvex-library-importing { font-size: 11px; color: @nuvex_text_secondary; padding: 6px 16px;
  background-color: @nuvex_surface; }
.nuvex-library-importing progressbar > trough { min-height: 4px; }
.nuvex-library-importing progressbar > trough > progress { min-height: 4px; background-color: @nuvex_accent; }
listview.nuvex-library-list, listview.nuvex-library-list > row { background: none; padding: 0; margin: 0;
  border: none; box-shadow: none; outline: none; }
.nuvex-library-list > row:hover .nuvex-library-row { background-color: alpha(@nuvex_text_primary, 0.04); }
.nuvex-library-row { padding: 8px 16px; }
.nuvex-library-row-title { font-size: 12.5px; color: @nuvex_text_primary; }
.nuvex-library-row-subtitle { font-size: 11px; color: @nuvex_text_tertiary; }
.nuvex-library-tags { font-size: 11px; color: @nuvex_accent_indigo; }
.nuvex-library-row-button { background: none; border: none; box-shadow: none; padding: 2px; min-width: 20px;
  min-height: 20px; }
.nuvex-library-row-button.nuvex-edit { color: @nuvex_text_secondary; }
.nuvex-library-row-button.nuvex-delete { color: @nuvex_text_tertiary; }
.nuvex-library-row-button:hover { background-color: alpha(@nuvex_text_primary, 0.06); }
.nuvex-library-day { font-size: 11px; color: @nuvex_text_tertiary; padding: 8px 16px;
  background-color: @nuvex_background; }
.nuvex-library-empty { font-size: 11px; color: @nuvex_text_tertiary; padding: 32px; }

.nuvex-history-ask { padding: 16px; }
.nuvex-history-ask image { color: @nuvex_accent_indigo; }
.nuvex-history-ask entry { background: none; border: none; box-shadow: none; outline: none; padding: 0;
  min-height: 0; font-size: 13.5px; color: @nuvex_text_primary; }
.nuvex-history-ask-button { min-height: 0; padding: 3px 10px; }
.nuvex-history-ask-button label { font-size: 11px; color: @nuvex_accent; }
.nuvex-history-ask-button.nuvex-stop label { color: @nuvex_danger; }
.nuvex-history-model { font-size: 11px; color: @nuvex_text_secondary; }
.nuvex-history-answer-pane, .nuvex-history-answer-pane > viewport { background: none; }
textview.nuvex-history-answer, textview.nuvex-history-answer > text { background: none; font-size: 13.5px;
  color: @nuvex_text_primary; }
textview.nuvex-history-answer.nuvex-error, textview.nuvex-history-answer.nuvex-error > text { color: @nuvex_danger; }

.nuvex-bookmark-editor { background-color: @nuvex_surface; padding: 20px; }
.nuvex-bookmark-editor-title { font-size: 13.5px; font-weight: 500; color: @nuvex_text_primary; }
.nuvex-bookmark-editor-label { font-size: 11px; color: @nuvex_text_tertiary; }
.nuvex-bookmark-editor-switch { font-size: 13.5px; color: @nuvex_text_primary; }
.nuvex-bookmark-editor-refusal { font-size: 11px; color: @nuvex_danger; }
.nuvex-bookmark-editor .nuvex-whole-text-area, .nuvex-bookmark-editor .nuvex-whole-text-area > textview {
  border-radius: 5px; }
.nuvex-bookmark-editor .nuvex-whole-text-area:focus-within { outline: 2px solid alpha(@nuvex_accent, 0.5);
  outline-offset: -2px; }
)css";

}  // namespace

// Cheap to call from each sheet's constructor: after the first success, every later call only
// tests the flag.
void ensureInstalled() {
    // A function-local static, so one flag serves the whole process and every caller.
    static bool installed = false;
    // The flag takes the result of `addDisplayRules` rather than plain true, so an install that
    // reports failure is attempted again on the next call.
    if (!installed) installed = addDisplayRules(kRules);
}

}  // namespace nuvex::librarystyle
