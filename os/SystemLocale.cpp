/*
 * Turns a CivilTime into the structure the system's formatter takes, then returns the formatted
 * text. The two public functions differ only in the format they ask for. No time zone is applied:
 * the fields are shown as given. A formatter that fails gives an empty string.
 */
#include "os/SystemLocale.h"

#ifdef _WIN32
#include <windows.h>

#include "os/Win32Text.h"
#else
#include <locale.h>
#include <time.h>
#endif

namespace {

#ifdef _WIN32

SYSTEMTIME systemTime(const CivilTime& t) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(t.year);
    st.wMonth = static_cast<WORD>(t.month);
    st.wDay = static_cast<WORD>(t.day);
    st.wHour = static_cast<WORD>(t.hour);
    st.wMinute = static_cast<WORD>(t.minute);
    st.wSecond = static_cast<WORD>(t.second);
    return st;
}

#else

// The locale's rendering of t in one strftime conversion (%x or %X).
std::string render(const CivilTime& t, const char* conversion) {
    struct tm tm {};
    // struct tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // The day of the week and of the year, for a locale whose format names them.
    struct tm normalised = tm;
    // timegm works on a copy because it may rewrite the fields. It reads them as UTC, so no
    // daylight saving shift can move the day.
    if (timegm(&normalised) != -1) {
        tm.tm_wday = normalised.tm_wday;
        tm.tm_yday = normalised.tm_yday;
    }
    // The empty name selects the locale the environment sets. The object is used for this call
    // alone, so the program's global locale stays as it is.
    locale_t locale = newlocale(LC_TIME_MASK, "", locale_t{});
    if (locale == locale_t{}) locale = newlocale(LC_TIME_MASK, "C", locale_t{});
    char text[256];
    // Returns 0 when the text does not fit, which leaves the result empty.
    const std::size_t n = strftime_l(text, sizeof text, conversion, &tm, locale);
    freelocale(locale);
    return std::string(text, n);
}

#endif

}  // namespace

std::string systemShortDate(const CivilTime& t) {
#ifdef _WIN32
    const SYSTEMTIME st = systemTime(t);
    wchar_t text[256];
    const int n =
        GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, text, 256, nullptr);
    // The count includes the closing null, hence n - 1; 0 means failure.
    return n > 0 ? utf8FromWide(std::wstring_view(text, static_cast<std::size_t>(n - 1))) : "";
#else
    return render(t, "%x");
#endif
}

std::string systemTimeOfDay(const CivilTime& t) {
#ifdef _WIN32
    const SYSTEMTIME st = systemTime(t);
    wchar_t text[256];
    // The user's time format, which has seconds.
    const int n = GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &st, nullptr, text, 256);
    return n > 0 ? utf8FromWide(std::wstring_view(text, static_cast<std::size_t>(n - 1))) : "";
#else
    return render(t, "%X");
#endif
}
