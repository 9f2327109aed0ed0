#include "tools/ProgressLine.h"

#include <algorithm>
#include <cstdio>
#include <set>

std::string formatBytes(std::uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + " B";
    const char* const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes) / 1000;
    int unit = 0;
    // 999.96 kB would print as "1000.0 kB".
    while (value >= 999.95 && unit < 5) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string formatDuration(std::chrono::seconds duration) {
    const long long total = std::max<long long>(duration.count(), 0);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

ProgressLine::ProgressLine(Now now, Width width, Write write)
    : now_(std::move(now)), width_(std::move(width)), write_(std::move(write)), start_(now_()) {}

void ProgressLine::folderStarted(int index, int count, const std::string&) {
    folderIndex_ = index;
    folderCount_ = count;
    discovered_ = false;
    filesTotal_ = filesDone_ = 0;
    bytesTotal_ = bytesDone_ = 0;
    tick();
}

void ProgressLine::folderDiscovered(int files, std::uint64_t bytes) {
    discovered_ = true;
    filesTotal_ = files;
    bytesTotal_ = bytes;
    tick();
}

void ProgressLine::planReady(const FolderPlan& plan) {
    if (plan.files == nullptr) return;
    // The files no join touches need no work: they are done as soon as that is known.
    std::set<int> joined;
    for (const PlannedJoin& join : plan.joins) joined.insert({join.into, join.absorbed});
    for (std::size_t k = 0; k < plan.files->size(); ++k) {
        const KnownFile& file = (*plan.files)[k];
        if (!file.sac || file.absorbed || joined.count(static_cast<int>(k)) || file.joinedInPlan)
            continue;
        ++filesDone_;
        // Counted as discovery counts it: the length its header gives.
        bytesDone_ += sac::kHeaderBytes + 4 * std::uint64_t(std::max(file.header[sac::npts], 0));
    }
    // A folder whose plan comes in parts counts its untouched files once per part.
    filesDone_ = std::min(filesDone_, filesTotal_);
    bytesDone_ = std::min(bytesDone_, bytesTotal_);
    tick();
}

void ProgressLine::traceCommitted(int segments, std::uint64_t bytesRead) {
    filesDone_ = std::min(filesDone_ + segments, filesTotal_);
    bytesDone_ = std::min(bytesDone_ + bytesRead, bytesTotal_);
    tick();
}

std::string ProgressLine::text() const {
    using namespace std::chrono;
    const auto elapsed = duration_cast<seconds>(now_() - start_);
    std::string line = "folder " + std::to_string(folderIndex_ + 1) + " of " +
                       std::to_string(std::max(folderCount_, 1)) + ": ";
    double within = 0;
    if (!discovered_) {
        line += "finding the SAC files";
    } else {
        line += std::to_string(filesDone_) + " of " + std::to_string(filesTotal_) + " files, " +
                formatBytes(bytesDone_) + " of " + formatBytes(bytesTotal_);
        within = bytesTotal_ > 0   ? double(bytesDone_) / double(bytesTotal_)
                 : filesTotal_ > 0 ? double(filesDone_) / double(filesTotal_)
                                   : 1.0;
    }
    line += ", " + formatDuration(elapsed) + " elapsed";
    // Folders are taken as equal shares of the work: the only totals known are the
    // current folder's.
    const double fraction = (folderIndex_ + within) / std::max(folderCount_, 1);
    if (fraction > 0 && elapsed.count() > 0) {
        const double left = double(elapsed.count()) * (1 - fraction) / fraction;
        line += ", about " + formatDuration(seconds(static_cast<long long>(left + 0.5))) + " left";
    }
    return line;
}

void ProgressLine::tick() {
    if (finished_) return;
    const TimePoint now = now_();
    if (now - start_ < kQuietStart) return;
    if (lastDraw_ && now - *lastDraw_ < kRedrawInterval) return;
    std::string line = text();
    // A line as wide as the terminal would wrap, and "\r" would then redraw only its end.
    const int width = width_ ? width_() : 0;
    const std::size_t room = static_cast<std::size_t>(width > 1 ? width - 1 : 79);
    if (line.size() > room) line.resize(room);
    drawn_ = line;
    write_("\r" + drawn_ + "\033[K");
    shown_ = true;
    cleared_ = false;
    lastDraw_ = now;
}

void ProgressLine::clear() {
    if (!shown_) return;
    write_("\r\033[K");
    shown_ = false;
    cleared_ = true;
}

void ProgressLine::restore() {
    if (!cleared_ || finished_) return;
    write_("\r" + drawn_ + "\033[K");
    shown_ = true;
    cleared_ = false;
}

void ProgressLine::finish() {
    clear();
    cleared_ = false;
    finished_ = true;
}
