#pragma once

#include <sigc++/signal.h>

#include "design/NuvexTheme.h"

namespace nuvex {

// The desktop's light or dark preference, which the application follows (ThemeEngine::followSystem)
// and the customization sheet's switch reads (ThemeEngine::setMatchSystem). An interface so the
// application, the engine and the views are tested without a desktop session.
class SystemAppearance {
public:
    virtual ~SystemAppearance() = default;
    virtual ThemeAppearance current() const = 0;
    // Emitted on the main thread when the preference changes.
    virtual sigc::signal<void()>& signalChanged() = 0;
};

// A preference that never changes: for tests and for modes without a desktop.
class FixedSystemAppearance final : public SystemAppearance {
public:
    explicit FixedSystemAppearance(ThemeAppearance appearance = ThemeAppearance::light) : appearance_(appearance) {}
    ThemeAppearance current() const override { return appearance_; }
    sigc::signal<void()>& signalChanged() override { return changed_; }

    void set(ThemeAppearance appearance) {
        appearance_ = appearance;
        changed_.emit();
    }

private:
    ThemeAppearance appearance_;
    sigc::signal<void()> changed_;
};

}  // namespace nuvex
