#include "log/WriteErrorLog.h"

#include "os/FileSystem.h"
#include "os/Paths.h"

std::string errorLogPath(const ErrorLog& log) {
    if (!log.path.empty()) return log.path;
    return log.programFolder + kPathSeparator + "Zerror.txt";
}

namespace {

void tellUnwritten(const ErrorLog& log, const std::string& why) {
    try {
        if (log.unwritten) log.unwritten(errorLogPath(log), why);
    } catch (...) {
    }
}

}  // namespace

void WriteErrorLog(const ErrorLog& log, const std::string& message) noexcept {
    try {
        if (log.fs == nullptr || log.clock == nullptr || log.regional == nullptr) return;
        const IoResult opened = log.fs->open(errorLogPath(log), OpenMode::Append);
        // Date and time are two readings of the clock, the date first.
        std::string date = log.regional->shortDate(log.clock->now());
        std::string time = log.regional->timeOfDay(log.clock->now());
        if (!opened.ok()) {
            tellUnwritten(log, describe(opened.error));
            return;
        }
        const FileHandle file = opened.value;
        std::string line = message + " -> " + date + " -> " + time + "\r\n";
        // The whole line or nothing: a write cut short (a full disk) is taken back, so the
        // next entry does not run on from half a line.
        FileStatus st;
        const IoResult queried = log.fs->status(file, st);
        if (queried.ok()) {
            const IoResult written = log.fs->write(file, line.data(), line.size(), st.size);
            if (!written.ok() || written.value != static_cast<std::int64_t>(line.size())) {
                log.fs->truncate(file, st.size);
                tellUnwritten(log,
                              written.ok() ? "the line was cut short" : describe(written.error));
            }
        } else {
            tellUnwritten(log, describe(queried.error));
        }
        log.fs->close(file);
    } catch (...) {
        tellUnwritten(log, "the entry could not be made");
    }
}
