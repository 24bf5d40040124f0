/*
 * The shadow is one static, built on first use and shared.
 */
#include "design/KelvoShadow.h"

namespace nuvex {

const KelvoShadow::ShadowStyle& KelvoShadow::soft() {
    static const ShadowStyle style{{0, 0, 0, 0.06}, 12, 0, 2};
    return style;
}

}  // namespace nuvex
