#pragma once

namespace nuvex {

// Adds a style sheet to the default display at application priority. Returns false, and adds
// nothing, when there is no display yet. Parts of the window install their fixed rules this way;
// the rules refer to the theme's named colours, which the window's theme style sheet defines.
bool addDisplayRules(const char* rules);

}  // namespace nuvex
