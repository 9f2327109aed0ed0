#include "log/WriteErrorLog.h"

#include <fcntl.h>

#include <filesystem>

#include "sac/FileSystem.h"

std::string errorLogPath(const ErrorLog& log) { return log.programFolder + "/Zerror.txt"; }

void WriteErrorLog(const ErrorLog& log, const std::string& message) noexcept {
    try {
        if (log.fs == nullptr || log.clock == nullptr || log.regional == nullptr) return;
        int fd = log.fs->open(errorLogPath(log), O_WRONLY | O_APPEND | O_CREAT, 0644);
        // Date and time are two readings of the clock, the date first.
        std::string date = log.regional->shortDate(log.clock->now());
        std::string time = log.regional->timeOfDay(log.clock->now());
        if (fd < 0) return;
        std::string line = message + " -> " + date + " -> " + time + "\r\n";
        // Written at the end as the file stands; with O_APPEND the system appends anyway.
        FileStatus st;
        if (log.fs->fstat(fd, st) == 0)
            log.fs->pwrite(fd, line.data(), line.size(), static_cast<off_t>(st.size));
        log.fs->close(fd);
    } catch (...) {
    }
}

std::string programFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec).string();
    return exe.parent_path().string();
}
