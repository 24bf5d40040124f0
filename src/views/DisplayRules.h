#pragma once

namespace nuvex {

// Adds a fixed style sheet to the default display at application priority, for rules that use the
// theme's named colours and so recolour with every theme change, with a copy of them for private
// windows in the dark palette. Returns false when there is no display yet (nothing is added then).
bool addDisplayRules(const char* rules);

}  // namespace nuvex
