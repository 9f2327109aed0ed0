#include "tools/ProgressLine.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <set>
#include <vector>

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

namespace {

// The length in bytes of the UTF-8 sequence that starts with this byte; 1 for a stray byte.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

char32_t codePointAt(const std::string& text, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t k) { return char32_t(static_cast<unsigned char>(text[k])); };
    if (length == 1 || at + length > text.size()) return byte(at);
    char32_t value = byte(at) & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (byte(at + k) & 0x3F);
    return value;
}

bool wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

struct Character {
    std::size_t at, length;
    int columns;
};

std::vector<Character> charactersOf(const std::string& text) {
    std::vector<Character> characters;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length =
            std::min(sequenceLength(static_cast<unsigned char>(text[at])), text.size() - at);
        const char32_t c = codePointAt(text, at, length);
        characters.push_back({at, length, c < 0x20 ? 0 : wide(c) ? 2 : 1});
        at += length;
    }
    return characters;
}

// The start of the text, as much of it as fits the columns.
std::string firstColumns(const std::string& text, int columns) {
    std::size_t end = 0;
    for (const Character& c : charactersOf(text)) {
        if (columns < c.columns) break;
        columns -= c.columns;
        end = c.at + c.length;
    }
    return text.substr(0, end);
}

// The end of the text, as much of it as fits the columns.
std::string lastColumns(const std::string& text, int columns) {
    const std::vector<Character> characters = charactersOf(text);
    std::size_t start = text.size();
    for (auto c = characters.rbegin(); c != characters.rend(); ++c) {
        if (columns < c->columns) break;
        columns -= c->columns;
        start = c->at;
    }
    return text.substr(start);
}

// The narrowest folder name worth showing: shorter, it tells nothing.
constexpr int kShortestName = 8;

}  // namespace

int displayColumns(const std::string& text) {
    int columns = 0;
    for (const Character& c : charactersOf(text)) columns += c.columns;
    return columns;
}

ProgressLine::ProgressLine(Now now, Width width, Write write, Counts counts,
                           std::chrono::milliseconds quietStart)
    : now_(std::move(now)),
      width_(std::move(width)),
      write_(std::move(write)),
      counts_(std::move(counts)),
      quietStart_(quietStart),
      start_(now_()) {}

void ProgressLine::folderStarted(int index, int count, const std::string& folder) {
    folderIndex_ = index;
    folderCount_ = count;
    folder_ = folder;
    discovered_ = false;
    filesTotal_ = filesDone_ = 0;
    bytesTotal_ = bytesDone_ = 0;
    filesShown_ = 0;
    bytesShown_ = 0;
    if (counts_) since_ = counts_();
    tick();
}

void ProgressLine::folderDiscovered(int files, std::uint64_t bytes) {
    discovered_ = true;
    filesTotal_ = files;
    bytesTotal_ = bytes;
    if (counts_) since_ = counts_();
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
    if (counts_) since_ = counts_();
    tick();
}

void ProgressLine::traceCommitted(int segments, std::uint64_t bytesRead) {
    filesDone_ = std::min(filesDone_ + segments, filesTotal_);
    bytesDone_ = std::min(bytesDone_ + bytesRead, bytesTotal_);
    if (counts_) since_ = counts_();
    tick();
}

namespace {

// The pieces of the line, in their long and their short forms.
struct Pieces {
    std::string position, shortPosition;  // "folder 2 of 4", "2/4"
    std::string work, shortWork;          // "3 of 12 files", "3/12 files"
    std::string bytes;                    // "1.0 kB of 4.0 kB", or nothing
    std::string elapsed;                  // "0:10 elapsed"
    std::string left, shortLeft;          // "about 0:17 left", "0:17 left", or nothing
};

std::string joined(std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& part : parts)
        if (!part.empty()) text += (text.empty() ? "" : ", ") + part;
    return text;
}

}  // namespace

std::string ProgressLine::fitted(int columns) const {
    using namespace std::chrono;
    const auto elapsed = duration_cast<seconds>(now_() - start_);
    const Activity read = counts_ ? counts_() : Activity{};
    const int count = std::max(folderCount_, 1);
    Pieces p;
    p.position = "folder " + std::to_string(folderIndex_ + 1) + " of " + std::to_string(count);
    p.shortPosition = std::to_string(folderIndex_ + 1) + "/" + std::to_string(count);
    double within = 0;
    if (!discovered_) {
        const std::int64_t probed = read.files - since_.files;
        p.work = "finding the SAC files";
        p.shortWork = "finding SAC files";
        if (probed > 0 && read.listedFiles >= probed) {
            p.work +=
                ", " + std::to_string(probed) + " of " + std::to_string(read.listedFiles) + " read";
            p.shortWork =
                "finding " + std::to_string(probed) + "/" + std::to_string(read.listedFiles);
        }
    } else {
        // The work under way moves the counts between the events that settle them; they
        // never go back.
        filesShown_ = std::max(
            filesShown_, std::min(filesTotal_, filesDone_ + std::max<std::int64_t>(
                                                                read.files - since_.files, 0)));
        bytesShown_ = std::max(
            bytesShown_,
            std::min(bytesTotal_,
                     bytesDone_ + (read.bytes > since_.bytes ? read.bytes - since_.bytes : 0)));
        p.work = std::to_string(filesShown_) + " of " + std::to_string(filesTotal_) + " files";
        p.shortWork = std::to_string(filesShown_) + "/" + std::to_string(filesTotal_) + " files";
        p.bytes = formatBytes(bytesShown_) + " of " + formatBytes(bytesTotal_);
        within = bytesTotal_ > 0   ? double(bytesShown_) / double(bytesTotal_)
                 : filesTotal_ > 0 ? double(filesShown_) / double(filesTotal_)
                                   : 1.0;
    }
    p.elapsed = formatDuration(elapsed) + " elapsed";
    // Folders are taken as equal shares of the work: the only totals known are the
    // current folder's.
    const double fraction = (folderIndex_ + within) / count;
    if (fraction > 0 && elapsed.count() > 0) {
        const double left = double(elapsed.count()) * (1 - fraction) / fraction;
        const std::string time = formatDuration(seconds(static_cast<long long>(left + 0.5)));
        p.left = "about " + time + " left";
        p.shortLeft = time + " left";
    }

    // The longest form that fits: the folder's name shortened from its start, then gone,
    // then the time elapsed, the bytes, and last the long words.
    const std::string rest = joined({p.work, p.bytes, p.elapsed, p.left});
    if (!folder_.empty()) {
        const std::string whole = p.position + " (" + folder_ + "): " + rest;
        if (displayColumns(whole) <= columns) return whole;
        const int room = columns - displayColumns(p.position + " (...): " + rest);
        if (room >= kShortestName)
            return p.position + " (..." + lastColumns(folder_, room) + "): " + rest;
    }
    for (const std::string& form :
         {p.position + ": " + rest, p.position + ": " + joined({p.work, p.bytes, p.left}),
          p.position + ": " + joined({p.work, p.left})})
        if (displayColumns(form) <= columns) return form;
    return firstColumns(p.shortPosition + ": " + joined({p.shortWork, p.shortLeft}), columns);
}

void ProgressLine::tick() {
    // Nothing to tell before the first folder's turn.
    if (finished_ || folderCount_ == 0) return;
    const TimePoint now = now_();
    if (now - start_ < quietStart_) return;
    if (lastDraw_ && now - *lastDraw_ < kRedrawInterval) return;
    const int width = width_ ? width_() : 0;
    // A line as wide as the terminal would wrap, and "\r" would then redraw only its end.
    const std::string line = fitted(width > 1 ? width - 1 : 79);
    if (shown_ && line == drawn_ && width == drawnWidth_) return;
    draw(line, width);
    lastDraw_ = now;
}

void ProgressLine::draw(const std::string& line, int width) {
    std::string text = "\r";
    if (shown_ && width > 0 && drawnWidth_ > width) {
        // Narrowed since: a terminal that rewraps its lines now shows the old line over
        // several rows, with the cursor on the last; all of them go.
        const int above = displayColumns(drawn_) / width;
        if (above > 0) text += "\033[" + std::to_string(above) + "A";
        text += line + "\033[J";
    } else {
        text += line + "\033[K";
    }
    write_(text);
    drawn_ = line;
    drawnWidth_ = width;
    shown_ = true;
    cleared_ = false;
}

void ProgressLine::clear() {
    if (!shown_) return;
    const int width = width_ ? width_() : 0;
    if (width > 0 && drawnWidth_ > width) {
        const int above = displayColumns(drawn_) / width;
        std::string sequence = "\r";
        if (above > 0) sequence += "\033[" + std::to_string(above) + "A";
        sequence += "\033[J";
        write_(sequence);
    } else {
        write_("\r\033[K");
    }
    shown_ = false;
    cleared_ = true;
    lastDraw_ = now_();
}

void ProgressLine::restore() {
    if (!cleared_ || finished_) return;
    const int width = width_ ? width_() : 0;
    draw(fitted(width > 1 ? width - 1 : 79), width);
}

void ProgressLine::finish() {
    clear();
    cleared_ = false;
    finished_ = true;
}
