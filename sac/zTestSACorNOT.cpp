/*
 * Recognises a file by reading one short span of its header and checking the four integers in it
 * against plausible ranges. A Failure on the way becomes a log line and the answer false.
 */
#include "sac/zTestSACorNOT.h"

#include "os/Failure.h"
#include "os/File.h"
#include "os/Folder.h"
#include "sac/SacHeaderRecord.h"

bool plausibleReferenceTime(const unsigned char* header, std::size_t bytes, int currentYear) {
    // nzmin ends the group, so its end covers the other three.
    if (bytes < sac::offsetOf(sac::nzmin) + 4) return false;  // too short to hold them
    const std::int32_t year = decodeInt32(header + sac::offsetOf(sac::nzyear));
    const std::int32_t jday = decodeInt32(header + sac::offsetOf(sac::nzjday));
    const std::int32_t hour = decodeInt32(header + sac::offsetOf(sac::nzhour));
    const std::int32_t minute = decodeInt32(header + sac::offsetOf(sac::nzmin));
    return year > 1970 && year <= currentYear && jday > 0 && jday < 367 && hour >= 0 && hour < 25 &&
           minute >= 0 && minute < 60;
}

bool zTestSACorNOT(const Folder& folder, const std::string& name, const Clock& clock,
                   const ErrorLog& log) {
    try {
        File file = folder.openForReading(name);
        // The four fields lie next to each other: one read takes them all.
        constexpr std::size_t first = sac::offsetOf(sac::nzyear);
        constexpr std::size_t end = sac::offsetOf(sac::nzmin) + 4;
        // Filled at the true header offsets, so decoding needs no shift; bytes before nzyear stay
        // zero and unread.
        unsigned char header[end] = {};
        const std::size_t got = file.readSome(first, header + first, end - first);
        file.close();
        // first + got is where the valid bytes end: 12 of the 16 bytes read gives end - 4, which
        // is too short.
        return plausibleReferenceTime(header, first + got, clock.now().year);
    } catch (const Failure& failure) {
        WriteErrorLog(log, kRecognitionLogPrefix + std::string(failure.what()));
        return false;
    }
}
