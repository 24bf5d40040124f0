/*
 * Reads the system clock in whole microseconds and converts it from Unix seconds.
 */
#include "util/Date.h"

#include <chrono>

namespace nuvex {

Date Date::now() {
    using namespace std::chrono;
    auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return fromUnix(static_cast<double>(micros) / 1e6);
}

}  // namespace nuvex
