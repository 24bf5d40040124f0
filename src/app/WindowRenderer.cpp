/*
 * Decides, before GTK starts, whether to ask for its software renderer, from the user's
 * GSK_RENDERER and the device folder's rendering nodes.
 */
#include "app/WindowRenderer.h"

#include <cstdlib>
#include <system_error>

namespace nuvex {

bool WindowRenderer::hasGraphicsDevice(const std::filesystem::path& deviceFolder) {
    std::error_code ec;
    // A missing or unreadable folder stops the loop at its first error and counts as no device.
    for (std::filesystem::directory_iterator it(deviceFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("card") || name.starts_with("renderD")) return true;
    }
    return false;
}

std::optional<std::string> WindowRenderer::choose(const std::optional<std::string>& userChoice,
                                                  bool graphicsDevice) {
    // An empty GSK_RENDERER counts as no choice, so the software fallback may still apply.
    if (userChoice && !userChoice->empty()) return std::nullopt;
    if (graphicsDevice) return std::nullopt;
    return std::string(kSoftware);
}

void WindowRenderer::apply() {
    const char* user = std::getenv(kVariable);
    auto choice = choose(user ? std::optional<std::string>(user) : std::nullopt, hasGraphicsDevice());
    if (choice) setenv(kVariable, choice->c_str(), 1);
}

}  // namespace nuvex
