#pragma once

#include <sigc++/signal.h>

#include <utility>

namespace nuvex {

// A value the views observe: read it with get(), hear about changes through changed().
// A set that leaves the value equal emits nothing, so views never redraw for no reason.
template <class T>
class Published {
public:
    Published() = default;
    explicit Published(T initial) : value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }  // NOLINT(google-explicit-constructor)

    void set(T value) {
        if (value_ == value) return;
        value_ = std::move(value);
        changed_.emit();
    }

    sigc::signal<void()>& changed() { return changed_; }

private:
    T value_{};
    sigc::signal<void()> changed_;
};

}  // namespace nuvex
