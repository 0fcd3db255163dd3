#include "basics/amounts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace zkimg {
namespace {

// One decimal below 100 as printed, none from there on. Decided on the
// printed figure rather than by comparing the value with 99.95: 32-bit x87
// code may keep the value wider than a double, and 99950 / 1000 then falls
// either side of the bound from one build to the next.
std::string WithOneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    if (std::strtod(text, nullptr) >= 100.0) std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

}  // namespace

std::string FormatByteAmount(std::uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + " B";
    static const char* const kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // Rounded the way it is printed (no decimal from 100 on), so 999.6 kB
    // reads "1.0 MB", not "1000 kB".
    while (value >= 999.5 && unit + 1 < std::size(kUnits)) {
        value /= 1000.0;
        ++unit;
    }
    return WithOneDecimal(value) + " " + kUnits[unit];
}

std::string FormatDuration(double seconds) {
    if (!(seconds >= 0)) seconds = 0;
    if (seconds < 9.95) return WithOneDecimal(seconds) + " s";
    const auto whole = static_cast<std::uint64_t>(std::llround(seconds));
    char text[48];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "%u s", static_cast<unsigned>(whole));
    } else if (whole < 3600) {
        std::snprintf(text, sizeof text, "%u min %02u s", static_cast<unsigned>(whole / 60),
                      static_cast<unsigned>(whole % 60));
    } else {
        std::snprintf(text, sizeof text, "%llu h %02u min",
                      static_cast<unsigned long long>(whole / 3600),
                      static_cast<unsigned>(whole % 3600 / 60));
    }
    return text;
}

}  // namespace zkimg
