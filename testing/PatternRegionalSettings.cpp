/*
 * Writes dates and times by walking a pattern run by run: a run of one repeated letter is one
 * field, and its length picks the width. Both methods of the class hand their own pattern to this
 * one routine, so the text depends on the pattern and the time alone.
 */
#include "testing/PatternRegionalSettings.h"

#include <cstdio>

namespace {

std::string padded(int value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

// Length of the run of character c at position i.
std::size_t runLength(const std::string& s, std::size_t i) {
    std::size_t n = 1;
    while (i + n < s.size() && s[i + n] == s[i]) ++n;
    return n;
}

}  // namespace

std::string renderPattern(const std::string& p, const CivilTime& t) {
    std::string out;
    for (std::size_t i = 0; i < p.size();) {
        char c = p[i];
        std::size_t n = runLength(p, i);
        int two = n >= 2 ? 2 : 1;
        switch (c) {
            case 'y':
                // One to three letters give two digits, so 2005 becomes "05"; four or more give
                // "2005".
                out += n >= 4 ? padded(t.year, 4) : padded(t.year % 100, 2);
                break;
            case 'M':
                out += padded(t.month, two);
                break;
            case 'd':
                out += padded(t.day, two);
                break;
            case 'H':
                out += padded(t.hour, two);
                break;
            case 'h':
                // Hours 0 and 12 both show as 12, and 13 shows as 1.
                out += padded(t.hour % 12 == 0 ? 12 : t.hour % 12, two);
                break;
            case 'm':
                out += padded(t.minute, two);
                break;
            case 's':
                out += padded(t.second, two);
                break;
            case 'A':
            case 'a':
                if (i + 1 < p.size() && (p[i + 1] == 'P' || p[i + 1] == 'p')) {
                    out += t.hour < 12 ? "AM" : "PM";
                    i += 2;
                    // The marker is two characters long while n is 1 here, so the step by n below
                    // must be skipped.
                    continue;
                }
                out.append(n, c);
                break;
            default:
                out.append(n, c);
        }
        i += n;
    }
    return out;
}

std::string PatternRegionalSettings::shortDate(const CivilTime& t) const {
    return renderPattern(datePattern_, t);
}

std::string PatternRegionalSettings::timeOfDay(const CivilTime& t) const {
    return renderPattern(timePattern_, t);
}
