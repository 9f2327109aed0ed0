#include "sac/zTestSACorNOT.h"

#include "os/Failure.h"
#include "os/File.h"
#include "sac/SacHeaderRecord.h"

bool zTestSACorNOT(FileSystem& fs, const Clock& clock, const ErrorLog& log,
                   const std::string& fileADI) {
    try {
        File file = File::openForReading(fs, fileADI);
        const sac::Int fields[4] = {sac::nzyear, sac::nzjday, sac::nzhour, sac::nzmin};
        std::int32_t value[4];
        bool complete = true;
        for (int k = 0; k < 4 && complete; ++k) {
            unsigned char raw[4];
            complete = file.readSome(sac::offsetOf(fields[k]), raw, 4) == 4;
            value[k] = complete ? decodeInt32(raw) : 0;
        }
        file.close();
        if (!complete) return false;  // too short to hold the reference time
        const int currentYear = clock.now().year;
        const std::int32_t year = value[0], jday = value[1], hour = value[2], minute = value[3];
        return year > 1970 && year <= currentYear && jday > 0 && jday < 367 && hour >= 0 &&
               hour < 25 && minute >= 0 && minute < 60;
    } catch (const Failure& failure) {
        WriteErrorLog(log, std::string("ztestSACorNot ") + failure.what());
        return false;
    }
}
