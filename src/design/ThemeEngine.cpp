/*
 * Keeps one profile's theme state: the constructor loads six persisted settings from a per-profile
 * JSON file and resolves the active theme from the selected id. Each change that takes effect then
 * emits the change signal and calls persist(), which hands a snapshot to the store to save. Every
 * lookup goes through theme(id), which searches the built-ins before the user's themes. Ids of the
 * user's themes are made with the "custom-" prefix, and ensureCustom relies on that prefix to tell
 * an editable theme from a built-in one.
 */
#include "design/ThemeEngine.h"

#include <algorithm>

#include "design/BuiltInThemes.h"
#include "util/FileRead.h"
#include "util/Json.h"
#include "util/SnapshotWriter.h"

namespace nuvex {

namespace {

// ensureCustom treats a theme as editable only when its id starts with this prefix.
constexpr std::string_view kCustomPrefix = "custom-";

// A theme's id is bounded where it is read; what it takes in the file is counted in the bounds.
static_assert(storebounds::kThemeIdBytes >= 6 * NuvexTheme::kMaxIdBytes);

// The theme file: all six members are required, so one missing member resets everything.
struct Persisted {
    LayoutSettings layout;
    std::vector<NuvexTheme> customThemes;
    bool matchSystemAppearance = true;
    std::string selectedThemeID;
    std::string lightThemeID;
    std::string darkThemeID;

    static Persisted fromJson(const json::Json& j) {
        return {json::get<LayoutSettings>(j, "layout"),      json::get<std::vector<NuvexTheme>>(j, "customThemes"),
                json::get<bool>(j, "matchSystemAppearance"), json::get<std::string>(j, "selectedThemeID"),
                json::get<std::string>(j, "lightThemeID"),   json::get<std::string>(j, "darkThemeID")};
    }
    json::OrderedJson toJson() const {
        json::OrderedJson j = json::OrderedJson::object();
        json::put(j, "layout", layout);
        json::put(j, "customThemes", customThemes);
        json::put(j, "matchSystemAppearance", matchSystemAppearance);
        json::put(j, "selectedThemeID", selectedThemeID);
        json::put(j, "lightThemeID", lightThemeID);
        json::put(j, "darkThemeID", darkThemeID);
        return j;
    }
};

}  // namespace

ThemeEngine::ThemeEngine(const std::filesystem::path& dataDirectory, const Profile& profile, Options options)
    : options_(std::move(options)),
      store_(dataDirectory / fileName(profile), options_.clock),
      theme_(BuiltInThemes::fallback()) {
    // When nothing is loaded, the fields keep their declared defaults: following the system,
    // "nuvex-light" selected and as the light choice, and "nuvex-dark" as the dark one.
    auto loaded = store_.load<Persisted>([](std::string_view text) { return json::decodeDocument<Persisted>(text); });
    if (loaded) {
        layout_ = loaded->layout;
        customThemes_ = std::move(loaded->customThemes);
        matchSystemAppearance_ = loaded->matchSystemAppearance;
        selectedThemeID_ = std::move(loaded->selectedThemeID);
        lightThemeID_ = std::move(loaded->lightThemeID);
        darkThemeID_ = std::move(loaded->darkThemeID);
    }
    // The selected id may name nothing known; the built-in fallback is then shown, while
    // selectedThemeID_ keeps the unknown id.
    theme_ = theme(selectedThemeID_).value_or(BuiltInThemes::fallback());
}

// For a profile whose id prints as abc, the file is "theme-abc.json".
std::string ThemeEngine::fileName(const Profile& profile) { return "theme-" + profile.id.string() + ".json"; }

std::optional<NuvexTheme> ThemeEngine::theme(std::string_view id) const {
    // Built-ins win, so a user theme carrying a built-in's id could never be found; importTheme
    // renames any theme whose id theme() already finds.
    if (auto builtIn = BuiltInThemes::theme(id)) return builtIn;
    for (const auto& t : customThemes_)
        if (t.id == id) return t;
    return std::nullopt;
}

void ThemeEngine::resolveActive() { theme_ = theme(selectedThemeID_).value_or(BuiltInThemes::fallback()); }

void ThemeEngine::select(const std::string& id) {
    selectedThemeID_ = id;
    // An unknown id is still stored as selected, but neither the light nor the dark choice
    // changes, and the fallback becomes active.
    if (auto chosen = theme(id)) {
        if (chosen->appearance == ThemeAppearance::dark) darkThemeID_ = id;
        else lightThemeID_ = id;
    }
    matchSystemAppearance_ = false;
    resolveActive();
    changed_.emit();
    persist();
}

void ThemeEngine::setMatchSystem(bool on, ThemeAppearance system) {
    matchSystemAppearance_ = on;
    // Turning it off keeps the current selection; turning it on replaces it, e.g. with
    // darkThemeID_ "nuvex-dark" when system is dark.
    if (on) selectedThemeID_ = system == ThemeAppearance::dark ? darkThemeID_ : lightThemeID_;
    resolveActive();
    changed_.emit();
    persist();
}

void ThemeEngine::followSystem(ThemeAppearance system) {
    if (!matchSystemAppearance_) return;
    const std::string& id = system == ThemeAppearance::dark ? darkThemeID_ : lightThemeID_;
    // Returning here keeps repeated appearance notifications from emitting and saving when the
    // remembered theme is already selected.
    if (id == selectedThemeID_) return;
    setMatchSystem(true, system);
}

std::string ThemeEngine::newCustomID() const {
    // Eight hex digits clash rarely, but a clash would make two themes share an id and one of
    // them unreachable, so a taken id is drawn again.
    for (;;) {
        // A UUID string beginning "3f2a9c1b" gives "custom-3f2a9c1b"; the loop returns only once
        // theme() finds nothing with that id.
        std::string id = std::string(kCustomPrefix) + options_.newUuid().string().substr(0, 8);
        if (!theme(id)) return id;
    }
}

NuvexTheme ThemeEngine::duplicateForEditing(const NuvexTheme& source, std::string name) {
    NuvexTheme copy = source;
    copy.id = newCustomID();
    // The name is cut before the capacity check, so even a copy that is not kept fits
    // kMaxNameBytes.
    copy.name = storebounds::cut(name, kMaxNameBytes);
    // With no room for another theme of the user's, the copy is not kept: its edits change nothing.
    if (customThemes_.size() >= kMaxCustomThemes) return copy;
    customThemes_.push_back(copy);
    // Through select, the copy becomes the light or dark choice by its appearance and following
    // the system stops.
    select(copy.id);
    return copy;
}

NuvexTheme ThemeEngine::ensureCustom() {
    // The test reads the id alone: an imported theme keeps its own id unless that id is taken, so
    // it counts as editable only if that id has the prefix.
    if (theme_.id.starts_with(kCustomPrefix)) return theme_;
    // A copy, so the argument passed on does not refer to theme_, which select() inside
    // duplicateForEditing reassigns.
    NuvexTheme source = theme_;
    return duplicateForEditing(source, source.name + " (Custom)");
}

void ThemeEngine::updateCustom(const NuvexTheme& edited) {
    auto it = std::find_if(customThemes_.begin(), customThemes_.end(), [&](const NuvexTheme& t) { return t.id == edited.id; });
    // Built-ins are never in customThemes_, so editing one by its id changes nothing.
    if (it == customThemes_.end()) return;
    if (edited.background.imagePath &&
        storebounds::textBytes(*edited.background.imagePath) > kMaxImagePathBytes)
        return;
    *it = edited;
    it->name = storebounds::cut(edited.name, kMaxNameBytes);
    // theme_ is refreshed only when the edited theme is the one selected.
    if (selectedThemeID_ == edited.id) theme_ = *it;
    changed_.emit();
    persist();
}

Result<NuvexTheme> ThemeEngine::importTheme(const std::filesystem::path& file) {
    auto text = FileRead::regularFile(file, kMaxImportBytes);
    if (!text) return Result<NuvexTheme>::failure(text.error());
    const std::string quotedName = "\u201c" + file.filename().string() + "\u201d";
    auto parsed = json::parse(*text);
    if (!parsed) {
        // The parser's own text names its internals; people need to know where to look.
        auto where = json::syntaxErrorPosition(*text);
        if (!where) return Result<NuvexTheme>::failure(quotedName + " is not valid JSON.");
        return Result<NuvexTheme>::failure(quotedName + " is not valid JSON (line " +
                                           std::to_string(where->line) + ", column " +
                                           std::to_string(where->column) + ").");
    }
    // Any exception from decoding becomes a failure carrying its message, which is then wrapped in
    // "is not a theme file (…)".
    auto decoded = [&]() -> Result<NuvexTheme> {
        try {
            return json::decode<NuvexTheme>(*parsed);
        } catch (const std::exception& e) {
            return Result<NuvexTheme>::failure(e.what());
        }
    }();
    if (!decoded)
        return Result<NuvexTheme>::failure(quotedName + " is not a theme file (" + decoded.error() + ").");
    NuvexTheme imported = std::move(decoded).value();
    using storebounds::sizeText;
    using storebounds::textBytes;
    // The capacity check comes after decoding, so a malformed file is reported as malformed even
    // when the list is full.
    if (customThemes_.size() >= kMaxCustomThemes)
        return Result<NuvexTheme>::failure(quotedName +
                                           " was not added: " + std::to_string(kMaxCustomThemes) +
                                           " themes of your own are the most kept.");
    if (textBytes(imported.name) > kMaxNameBytes)
        return Result<NuvexTheme>::failure(quotedName + " was not added: its name is longer than " +
                                           sizeText(kMaxNameBytes) + ".");
    if (imported.background.imagePath && textBytes(*imported.background.imagePath) > kMaxImagePathBytes)
        return Result<NuvexTheme>::failure(quotedName + " was not added: its image path is longer than " +
                                           sizeText(kMaxImagePathBytes) + ".");
    // A free id from the file is kept, whether or not it starts with "custom-".
    if (theme(imported.id)) imported.id = newCustomID();
    customThemes_.push_back(imported);
    select(imported.id);
    return imported;
}

Status ThemeEngine::exportTheme(const NuvexTheme& exported, const std::filesystem::path& file) const {
    std::string bytes;
    try {
        // Sorted keys and a two-space indent make exporting the same theme twice give the same
        // bytes.
        bytes = json::dump(json::sorted(exported.toJson()), 2);
    } catch (const json::EncodeError& e) {
        return Status::failure(e.what());
    }
    // An encoding failure returns before this point, so the target file is not touched.
    return SnapshotWriter::writeAtomically(file, bytes, 0644);
}

void ThemeEngine::updateLayout(const std::function<void(LayoutSettings&)>& change) {
    change(layout_);
    // Whatever a caller sets, the views and the file only ever see offered values.
    layout_ = layout_.clamped();
    changed_.emit();
    persist();
}

void ThemeEngine::persist() {
    // This counts requests, not finished writes.
    ++saveRequests_;
    Persisted snapshot{layout_, customThemes_, matchSystemAppearance_, selectedThemeID_, lightThemeID_, darkThemeID_};
    // The snapshot is moved into the closure, so the save works from its own copy rather than from
    // the members that later changes overwrite.
    store_.save([snapshot = std::move(snapshot)] { return json::dump(json::sorted(snapshot.toJson())); });
}

}  // namespace nuvex
