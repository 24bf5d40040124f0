#pragma once

#include <sigc++/signal.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "design/LayoutSettings.h"
#include "design/NuvexTheme.h"
#include "models/Profile.h"
#include "util/Date.h"
#include "util/Result.h"
#include "util/StoreBounds.h"
#include "util/StoreFile.h"
#include "util/Uuid.h"

namespace nuvex {

// The look of one profile: the active theme, the layout settings, the user's own themes and the
// themes chosen for light and dark mode. Loaded from the profile's theme file when built and
// written again, off the main thread, after each change. Lives on the main thread.
//
// What it keeps always fits what a start reads (StoreBounds.h): at most kMaxCustomThemes themes of
// the user's, each with a name of at most kMaxNameBytes and an image path of at most
// kMaxImagePathBytes (its id is bounded where a theme is read).
class ThemeEngine {
public:
    static constexpr std::size_t kMaxCustomThemes = storebounds::kCustomThemes;
    static constexpr std::size_t kMaxNameBytes = storebounds::kThemeNameBytes;
    static constexpr std::size_t kMaxImagePathBytes = storebounds::kImagePathBytes;

    struct Options {
        Clock clock = systemClock();
        // Where new "custom-" ids come from; tests pin it.
        std::function<Uuid()> newUuid = [] { return Uuid::random(); };
    };

    // Reads "theme-<profile id>.json" in `dataDirectory`; writes nothing until the first change.
    ThemeEngine(const std::filesystem::path& dataDirectory, const Profile& profile, Options options);
    ThemeEngine(const std::filesystem::path& dataDirectory, const Profile& profile)
        : ThemeEngine(dataDirectory, profile, Options{}) {}
    ThemeEngine(const ThemeEngine&) = delete;
    ThemeEngine& operator=(const ThemeEngine&) = delete;

    static std::string fileName(const Profile& profile);

    // Published state; signalChanged() follows every change of any of it.
    const NuvexTheme& theme() const { return theme_; }
    const LayoutSettings& layout() const { return layout_; }
    const std::vector<NuvexTheme>& customThemes() const { return customThemes_; }
    bool matchSystemAppearance() const { return matchSystemAppearance_; }
    const std::string& selectedThemeID() const { return selectedThemeID_; }
    const std::string& lightThemeID() const { return lightThemeID_; }
    const std::string& darkThemeID() const { return darkThemeID_; }
    sigc::signal<void()>& signalChanged() { return changed_; }

    // The first theme with this id among the built-ins, then the user's themes.
    std::optional<NuvexTheme> theme(std::string_view id) const;

    // Chooses a theme and remembers it as the light or dark choice; stops following the system.
    void select(const std::string& id);

    // Follows (or stops following) the system; when on, picks the remembered dark or light
    // theme by `system`, the desktop's appearance at this moment.
    void setMatchSystem(bool on, ThemeAppearance system);

    // The desktop's preference is now `system`: while following the system, makes the remembered
    // dark or light theme for it active, as setMatchSystem(true, system) does, and stays
    // following. Notifies and saves only when the theme changes; does nothing while not following.
    void followSystem(ThemeAppearance system);

    // Adds an editable copy under a new "custom-" id with this name (cut to kMaxNameBytes), selects
    // it and returns it. With kMaxCustomThemes themes of the user's already, the copy is returned
    // but neither added nor selected.
    NuvexTheme duplicateForEditing(const NuvexTheme& theme, std::string name);

    // Replaces the user's theme with the same id, its name cut to kMaxNameBytes; an unknown id, or an
    // image path longer than kMaxImagePathBytes, changes and saves nothing.
    void updateCustom(const NuvexTheme& theme);

    // The theme to edit: the active one when it is the user's ("custom-"), else a new copy.
    NuvexTheme ensureCustom();

    // Adds the theme in a JSON file (under a new id when its id is taken) and selects it. A file
    // that is not JSON is reported with the line and column where it stops being JSON. A theme whose
    // name or image path passes its bound, or one more than kMaxCustomThemes allows, is refused with
    // a message that names the file and why.
    Result<NuvexTheme> importTheme(const std::filesystem::path& file);

    // Writes one theme as pretty-printed JSON with sorted keys, atomically.
    Status exportTheme(const NuvexTheme& theme, const std::filesystem::path& file) const;

    // Applies a change to the layout (one notification), then saves. Values the change takes out
    // of range are brought back into it first.
    void updateLayout(const std::function<void(LayoutSettings&)>& change);

    // Saves the settings in the background; the newest snapshot wins. Public because the
    // customization sheet edits layout fields and then saves.
    void persist();

    // How many saves were asked for since the engine was built; tests count them.
    int saveRequests() const { return saveRequests_; }

    // Waits for pending saves (at exit and in tests).
    void flush() { store_.flush(); }

    const std::filesystem::path& storeURL() const { return store_.path(); }

    // Largest theme file an import reads.
    static constexpr std::size_t kMaxImportBytes = 16u << 20;

private:
    void resolveActive();
    std::string newCustomID() const;

    Options options_;
    StoreFile store_;
    NuvexTheme theme_;
    LayoutSettings layout_;
    std::vector<NuvexTheme> customThemes_;
    bool matchSystemAppearance_ = true;
    std::string selectedThemeID_ = "nuvex-light";
    std::string lightThemeID_ = "nuvex-light";
    std::string darkThemeID_ = "nuvex-dark";
    int saveRequests_ = 0;
    sigc::signal<void()> changed_;
};

}  // namespace nuvex
