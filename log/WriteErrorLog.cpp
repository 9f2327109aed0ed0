#include "log/WriteErrorLog.h"

#include <fcntl.h>

#include <filesystem>

#include "sac/FileSystem.h"

std::string errorLogPath(const ErrorLog& log) {
    return log.programFolder + "/Zerror.txt";
}

void WriteErrorLog(const ErrorLog& log, const std::string& message) noexcept {
    try {
        if (log.fs == nullptr || log.clock == nullptr || log.regional == nullptr) return;
        int fd = log.fs->open(errorLogPath(log), O_WRONLY | O_APPEND | O_CREAT, 0644);
        // Date and time are two readings of the clock, the date first.
        std::string date = log.regional->shortDate(log.clock->now());
        std::string time = log.regional->timeOfDay(log.clock->now());
        if (fd < 0) return;
        std::string line = message + " -> " + date + " -> " + time + "\r\n";
        // The whole line or nothing: a write cut short (a full disk) is taken back, so the
        // next entry does not run on from half a line.
        FileStatus st;
        if (log.fs->fstat(fd, st) == 0) {
            const off_t end = static_cast<off_t>(st.size);
            if (log.fs->pwrite(fd, line.data(), line.size(), end) !=
                static_cast<ssize_t>(line.size()))
                log.fs->ftruncate(fd, end);
        }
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
