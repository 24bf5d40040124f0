/*
 * Each token is a function-local static built on first use, so every caller gets one shared
 * instance by reference.
 */
#include "design/KelvoFont.h"

namespace nuvex {

const FontToken& KelvoFont::title() {
    static const FontToken token{20, 600};
    return token;
}

const FontToken& KelvoFont::control() {
    static const FontToken token{12.5, 500};
    return token;
}

const FontToken& KelvoFont::caption() {
    static const FontToken token{11, 400};
    return token;
}

}  // namespace nuvex
