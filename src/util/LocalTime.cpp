/*
 * Turns a LocalTime's zone and locale ids into ICU objects, made afresh for each call, and uses
 * them for the start of local days, relative wording and medium dates. Dates cross into ICU as
 * milliseconds since the Unix epoch. An ICU failure never throws here: day starts come back as the
 * date given, and text comes back empty.
 */
#include "util/LocalTime.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>

#include <array>
#include <cmath>
#include <memory>
#include <utility>

namespace nuvex {

namespace {

icu::TimeZone* makeZone(const std::string& id) {
    // An empty id detects the host's zone at each call, so a zone changed while running is picked
    // up.
    if (id.empty()) return icu::TimeZone::detectHostTimeZone();
    return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id));
}

icu::Locale makeLocale(const std::string& id) {
    return id.empty() ? icu::Locale::getDefault() : icu::Locale(id.c_str());
}

// UDate counts milliseconds, so 1.5 Unix seconds becomes 1500.0.
UDate toICU(Date date) { return date.unixSeconds() * 1000.0; }
Date fromICU(UDate ms) { return Date::fromUnix(ms / 1000.0); }

std::unique_ptr<icu::Calendar> makeCalendar(const LocalTime& time) {
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the zone; on a failed status the null result makes callers
    // return the date unchanged or no text.
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(makeZone(time.timeZoneID), makeLocale(time.localeID), status));
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

// Keeping only the local year and day of year, then clearing all other fields, leaves hour, minute
// and second at zero, which is local midnight of that day.
Date startOfDayIn(icu::Calendar& calendar, Date date) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(toICU(date), status);
    int year = calendar.get(UCAL_EXTENDED_YEAR, status);
    int dayOfYear = calendar.get(UCAL_DAY_OF_YEAR, status);
    calendar.clear();
    calendar.set(UCAL_EXTENDED_YEAR, year);
    calendar.set(UCAL_DAY_OF_YEAR, dayOfYear);
    // A skipped local midnight resolves to the first instant of the day that exists.
    calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    UDate start = calendar.getTime(status);
    // On failure the date comes back as it was given.
    if (U_FAILURE(status)) return date;
    return fromICU(start);
}

}  // namespace

// One calendar per call; dayStarts builds one for many dates.
Date LocalTime::startOfDay(Date date) const { return dayStarts()(date); }

std::function<Date(Date)> LocalTime::dayStarts() const {
    // The shared pointer lets copies of the returned function share one calendar; a null calendar
    // makes it return each date unchanged.
    std::shared_ptr<icu::Calendar> calendar = makeCalendar(*this);
    return [calendar](Date date) { return calendar ? startOfDayIn(*calendar, date) : date; };
}

std::string LocalTime::relativeToNow(Date date) const {
    auto calendar = makeCalendar(*this);
    if (!calendar) return {};
    UErrorCode status = U_ZERO_ERROR;
    // The largest calendar unit in which the two instants differ names the distance, as in
    // "3 days ago" rather than "72 hr. ago".
    calendar->setTime(toICU(now()), status);
    const UDate target = toICU(date);
    static constexpr std::array<std::pair<UCalendarDateFields, URelativeDateTimeUnit>, 7> kUnits{{
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},
        {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
        {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},
        {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    }};
    double amount = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto& [field, relUnit] : kUnits) {
        // The fields run from largest to smallest. For a target three days and two hours before
        // now, year, month and week differ by 0 and date by -3, so the loop stops at "3 days ago".
        int32_t difference = calendar->fieldDifference(target, field, status);
        if (U_FAILURE(status)) return {};
        if (difference != 0) {
            amount = difference;
            unit = relUnit;
            break;
        }
    }
    // The short style gives abbreviations such as "hr."; the null number format means the locale's
    // default.
    icu::RelativeDateTimeFormatter formatter(makeLocale(localeID), nullptr, UDAT_STYLE_SHORT,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString text;
    // Within the same second there is no distance to name: "now", not "in 0 sec.".
    if (amount == 0)
        formatter.format(UDAT_DIRECTION_PLAIN, UDAT_ABSOLUTE_NOW, text, status);
    else
        formatter.formatNumeric(amount, unit, text, status);
    if (U_FAILURE(status)) return {};
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string LocalTime::mediumDate(Date date) const {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, makeLocale(localeID)));
    if (!format) return {};
    // The format takes ownership of the zone, which decides the calendar day that is shown.
    format->adoptTimeZone(makeZone(timeZoneID));
    icu::UnicodeString text;
    format->format(toICU(date), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace nuvex
