#pragma once
// The fuzz targets' own statement of which files count as SAC files, written apart from the
// program's recognition test so the two can be compared: the four integers at offsets 280
// to 292 hold a plausible reference date and time.

#include <cstdint>
#include <vector>

#include "sac/SacHeaderRecord.h"

inline bool looksLikeSac(const std::vector<unsigned char>& file, int currentYear) {
    if (file.size() < sac::offsetOf(sac::nzmin) + 4) return false;
    const std::int32_t year = decodeInt32(&file[sac::offsetOf(sac::nzyear)]);
    const std::int32_t jday = decodeInt32(&file[sac::offsetOf(sac::nzjday)]);
    const std::int32_t hour = decodeInt32(&file[sac::offsetOf(sac::nzhour)]);
    const std::int32_t minute = decodeInt32(&file[sac::offsetOf(sac::nzmin)]);
    return 1971 <= year && year <= currentYear && 1 <= jday && jday <= 366 && 0 <= hour &&
           hour <= 24 && 0 <= minute && minute <= 59;
}
