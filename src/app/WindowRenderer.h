#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace nuvex {

// How GTK draws our windows. Without a graphics device, OpenGL is a software rasteriser: GTK's GL
// renderer then compiles its shaders on the processor before the first window can show (several
// hundred milliseconds on a first start) and draws no faster than GTK's software renderer, which
// needs none of that. A renderer the user chose (GSK_RENDERER) always stands.
class WindowRenderer {
public:
    WindowRenderer() = delete;

    static constexpr const char* kVariable = "GSK_RENDERER";
    static constexpr const char* kSoftware = "cairo";

    // Whether the folder of device nodes holds one that renders ("card*" or "renderD*").
    static bool hasGraphicsDevice(const std::filesystem::path& deviceFolder = "/dev/dri");

    // The renderer to ask GTK for, given the user's choice (if any); none leaves GTK's own choice.
    static std::optional<std::string> choose(const std::optional<std::string>& userChoice, bool graphicsDevice);

    // Applies the choice to this process's environment; call before GTK starts.
    static void apply();
};

}  // namespace nuvex
