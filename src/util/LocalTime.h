#pragma once

#include <functional>
#include <string>

#include "util/Date.h"

namespace nuvex {

// Where "now", the user's calendar days and the wording of relative times come from. Empty ids
// mean the system's own time zone and the process's locale, read at each use; tests pin both.
struct LocalTime {
    Clock clock = systemClock();
    std::string timeZoneID;  // an IANA zone such as "Europe/Paris"
    std::string localeID;    // an ICU locale such as "en_US"

    Date now() const { return clock(); }

    // Midnight, local time, of the day that holds `date` (the day's first instant when a time
    // change skips midnight).
    Date startOfDay(Date date) const;

    // startOfDay with one calendar made up front, for working through many dates.
    std::function<Date(Date)> dayStarts() const;

    // `date` relative to now in the abbreviated units style, such as "2 hr. ago" or "in 3 days".
    std::string relativeToNow(Date date) const;

    // The calendar date of `date` in the locale's medium style, such as "Mar 9, 2026".
    std::string mediumDate(Date date) const;
};

}  // namespace nuvex
