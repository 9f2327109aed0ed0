/*
 * Reads the local time from Windows or the C library and gives it as a CivilTime, through one
 * shared instance.
 */
#include "os/Clock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>
#endif

namespace {

class SystemClock final : public Clock {
  public:
    CivilTime now() const override {
#ifdef _WIN32
        SYSTEMTIME local{};
        GetLocalTime(&local);
        return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
#else
        std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        // tm counts years from 1900 and months from 0: March 2024 arrives as 124 and 2.
        return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour,        local.tm_min,     local.tm_sec};
#endif
    }
};

}  // namespace

Clock& systemClock() {
    static SystemClock instance;
    return instance;
}
