#pragma once

#include <compare>
#include <functional>

namespace nuvex {

// A point in time as seconds since 2001-01-01T00:00:00 UTC, the form every stored file uses.
// Kept as a double so that a decoded date encodes to the very same number.
class Date {
public:
    // Seconds between the Unix epoch and 2001-01-01T00:00:00 UTC.
    static constexpr double kReferenceToUnix = 978307200.0;

    constexpr Date() = default;
    constexpr static Date fromReference(double seconds) { return Date(seconds); }
    constexpr static Date fromUnix(double seconds) { return Date(seconds - kReferenceToUnix); }
    static Date now();

    constexpr double referenceSeconds() const { return seconds_; }
    constexpr double unixSeconds() const { return seconds_ + kReferenceToUnix; }

    constexpr Date adding(double seconds) const { return Date(seconds_ + seconds); }
    constexpr double secondsSince(Date other) const { return seconds_ - other.seconds_; }

    friend constexpr auto operator<=>(const Date&, const Date&) = default;

private:
    constexpr explicit Date(double seconds) : seconds_(seconds) {}
    double seconds_ = 0;
};

// "Now", injectable so that tests pin the time.
using Clock = std::function<Date()>;
inline Clock systemClock() { return [] { return Date::now(); }; }

}  // namespace nuvex
