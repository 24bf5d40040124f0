/*
 * Holds the style rules of the AI side panel and the selection toolbar as one CSS string and
 * installs them through addDisplayRules. The rules set sizes, spacing, shapes and a fade-in
 * animation. Their colours come only from the theme's named colours (besides a fixed shadow tint
 * and alpha and opacity values), so redefining those names recolours these widgets with no change
 * here. ensureInstalled is the only entry point and can be called wherever the panel or toolbar is
 * built.
 */
#include "views/ai/AIPanelStyle.h"

#include "views/DisplayRules.h"

namespace nuvex::aistyle {

namespace {

// Sizes are CSS px; 0.5 px hairlines are drawn as inset shadows, which GTK renders at that width.
constexpr const char* kRules = R"css(
.nuvex-ai-panel { background-color: @nuvex_surface; }
.nuvex-ai-edge { background-color: @nuvex_border; min-width: 1px; }
.nuvex-ai-divider { background-color: @nuvex_border; min-height: 1px; }
.nuvex-ai-sparkles { color: @nuvex_accent_indigo; }
.nuvex-ai-title { font-size: 13.5px; font-weight: 500; color: @nuvex_text_primary; }
.nuvex-ai-model, .nuvex-ai-model > button { background: none; border: none; box-shadow: none; padding: 0 2px;
  min-height: 0; min-width: 0; }
.nuvex-ai-model label { font-size: 11px; color: @nuvex_accent_indigo; }
.nuvex-ai-model arrow { color: @nuvex_accent_indigo; min-width: 10px; min-height: 10px; }
.nuvex-ai-chip { background-color: @nuvex_accent_subtle; color: @nuvex_accent; border-radius: 6px; border: none;
  box-shadow: none; padding: 4px 8px; min-height: 0; min-width: 0; }
.nuvex-ai-chip label { font-size: 11px; color: @nuvex_accent; }
.nuvex-ai-chip image { color: @nuvex_accent; }
.nuvex-ai-chip:disabled { opacity: 0.45; }
.nuvex-ai-stop { min-height: 0; padding: 3px 10px; }
.nuvex-ai-stop label { font-size: 11px; color: @nuvex_danger; }
.nuvex-ai-answer-pane, .nuvex-ai-answer-pane > viewport { background: none; }
.nuvex-ai-note label, .nuvex-ai-note image { font-size: 11px; color: @nuvex_text_secondary; }
.nuvex-ai-error label, .nuvex-ai-error image { font-size: 11px; color: @nuvex_danger; }
textview.nuvex-ai-answer, textview.nuvex-ai-answer > text { background: none; color: @nuvex_text_primary;
  font-size: 13.5px; }
.nuvex-ai-hint { font-size: 11px; color: @nuvex_text_tertiary; }
.nuvex-ai-composer { min-height: 40px; }
.nuvex-ai-composer entry { background: none; border: none; box-shadow: none; outline: none; padding: 0;
  min-height: 0; font-size: 13.5px; color: @nuvex_text_primary; }
.nuvex-ai-composer entry text { color: @nuvex_text_primary; }
.nuvex-ai-send, .nuvex-ai-send image { color: @nuvex_accent; }
.nuvex-ai-send:disabled image { color: alpha(@nuvex_accent, 0.4); }

.nuvex-selection-toolbar { background-color: @nuvex_surface; border-radius: 17px; padding: 0 8px;
  min-height: 34px; box-shadow: 0 2px 12px rgba(0, 0, 0, 0.06), inset 0 0 0 0.5px @nuvex_border; }
.nuvex-selection-divider { background: none; background-color: @nuvex_border; min-width: 1px; min-height: 18px;
  margin: 0; }
.nuvex-selection-button, .nuvex-selection-button image { color: @nuvex_accent; }
.nuvex-fade-in { animation: nuvex-fade-in 150ms ease-out; }
@keyframes nuvex-fade-in { from { opacity: 0; } to { opacity: 1; } }
)css";

}  // namespace

void ensureInstalled() {
    static bool installed = false;
    // The flag is set only when addDisplayRules reports success. A failed attempt therefore leaves
    // it false, so the next call tries again, and after a success every later call does nothing.
    if (!installed) installed = addDisplayRules(kRules);
}

}  // namespace nuvex::aistyle
