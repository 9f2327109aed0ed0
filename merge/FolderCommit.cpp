#include "merge/FolderCommit.h"

#include <algorithm>
#include <exception>
#include <set>
#include <thread>

#include "merge/FolderListing.h"
#include "os/Checksum.h"
#include "os/Failure.h"
#include "os/File.h"
#include "os/Folder.h"
#include "os/Paths.h"
#include "os/Random.h"
#include "sac/StagedTrace.h"

namespace {

constexpr const char* kJournalName = ".sacmerge-journal";
constexpr const char* kJournalHeading = "sacmerge journal 2";
constexpr const char* kJournalEnd = "end";
constexpr const char* kWritingEnd = ".writing";
// A folder holds at most 32,767 files, and a line names two names of at most 255 bytes,
// each at most doubled by its escapes: no journal of this program is longer.
constexpr std::uint64_t kMostJournalBytes = 32768ull * (4 * 255 + 64) + 64;
constexpr std::size_t kChunkBytes = 1 << 20;

// Names may hold any byte but NUL and the separator: tabs, line ends and backslashes are
// escaped.
std::string escaped(const std::string& name) {
    std::string out;
    for (char ch : name) {
        if (ch == '\\')
            out += "\\\\";
        else if (ch == '\t')
            out += "\\t";
        else if (ch == '\n')
            out += "\\n";
        else
            out += ch;
    }
    return out;
}

// False for an escape the journal never writes.
bool unescaped(const std::string& text, std::string& out) {
    out.clear();
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] != '\\') {
            out += text[k];
            continue;
        }
        if (++k == text.size()) return false;
        const char next = text[k];
        if (next == 't')
            out += '\t';
        else if (next == 'n')
            out += '\n';
        else if (next == '\\')
            out += '\\';
        else
            return false;
    }
    return true;
}

// One entry of a folder, as the journal may name it.
bool isEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(kPathSeparators) == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool isUnfinishedJournal(const std::string& name) {
    const std::string start = std::string(kJournalName) + ".", end = kWritingEnd;
    return name.size() > start.size() + end.size() && name.compare(0, start.size(), start) == 0 &&
           name.compare(name.size() - end.size(), end.size(), end) == 0;
}

std::string interrupted(const Folder& folder) {
    return "cannot complete the interrupted merge in " + folder.path() + ": ";
}

std::string modeText(unsigned permissions) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", permissions & 07777);
    return text;
}

void writeJournal(const Folder& folder, const std::vector<Replacement>& replacements,
                  const std::vector<std::string>& removals) {
    std::string text = std::string(kJournalHeading) + "\n";
    for (const Replacement& r : replacements)
        text += "replace\t" + escaped(r.temporary) + "\t" + escaped(r.target) + "\t" +
                std::to_string(r.size) + "\t" + checksumText(r.checksum) + "\n";
    for (const std::string& name : removals) text += "remove\t" + escaped(name) + "\n";
    text += std::string(kJournalEnd) + "\n";
    // Written whole under a name of its own and renamed into place, so that a journal that
    // is there is always complete; created new, so that nothing in the way is written to.
    std::string writing;
    File file;
    for (int attempt = 0;; ++attempt) {
        writing = std::string(kJournalName) + "." + randomDigits() + kWritingEnd;
        const IoResult r = folder.openFile(writing, OpenMode::CreateNew, file);
        if (r.ok()) break;
        if (r.error != std::errc::file_exists || attempt == 15)
            throw Failure("cannot create " + folder.pathOf(writing) + ": " +
                          describeOpenFailure(r.error));
    }
    try {
        file.writeAll(0, text.data(), text.size(), "the journal");
        file.flush();
        file.close();
        if (IoResult r = folder.rename(writing, kJournalName); !r.ok())
            failWith("put in place the journal", folder.pathOf(kJournalName), r.error);
    } catch (...) {
        file.closeQuietly();
        folder.remove(writing);
        throw;
    }
}

struct Journal {
    std::vector<Replacement> replacements;
    std::vector<std::string> removals;
};

// What a journal line or the journal as a whole does wrong, as the failure says it.
[[noreturn]] void damaged(const Folder& folder, const std::string& what) {
    throw Failure(interrupted(folder) + "its journal " + folder.pathOf(kJournalName) +
                  " is damaged: " + what +
                  "; nothing was changed. Remove it if no merge run "
                  "of yours was cut off here.");
}

// Reads the journal's lines, checking that each is of a shape the run writes: a staged
// name that replaces a file of the folder, a file of the folder to remove.
Journal parseJournal(const Folder& folder, const std::string& text) {
    Journal journal;
    std::set<std::string> replaced, removed;
    bool ended = false;
    std::size_t at = 0;
    for (int number = 1; at < text.size(); ++number) {
        const std::size_t lineEnd = text.find('\n', at);
        if (lineEnd == std::string::npos) damaged(folder, "its last line has no end");
        const std::string line = text.substr(at, lineEnd - at);
        at = lineEnd + 1;
        const std::string where = "line " + std::to_string(number) + " ";
        if (ended) damaged(folder, where + "follows its \"end\"");
        if (number == 1) {
            if (line != kJournalHeading)
                damaged(folder,
                        where + "is \"" + shownName(line) + "\", not \"" + kJournalHeading + "\"");
            continue;
        }
        if (line == kJournalEnd) {
            ended = true;
            continue;
        }
        std::vector<std::string> fields;
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        std::vector<std::string> names(fields.size());
        for (std::size_t k = 1; k < fields.size() && k < 3; ++k)
            if (!unescaped(fields[k], names[k]) || !isEntryName(names[k]))
                damaged(folder, where + "names \"" + shownName(fields[k]) +
                                    "\", which is no name of a file in the folder");
        if (fields[0] == "replace" && fields.size() == 5) {
            Replacement r;
            r.temporary = names[1];
            r.target = names[2];
            const std::string& length = fields[3];
            if (length.empty() || length.size() > 19 ||
                length.find_first_not_of("0123456789") != std::string::npos)
                damaged(folder, where + "gives the length \"" + shownName(length) +
                                    "\", which is no number of bytes");
            r.size = std::stoull(length);
            if (!parseChecksum(fields[4], r.checksum))
                damaged(folder, where + "gives the checksum \"" + shownName(fields[4]) +
                                    "\", which is not 16 hexadecimal digits");
            if (!isStagedNameOf(r.temporary, r.target) || r.target[0] == '.')
                damaged(folder, where + "replaces \"" + shownName(r.target) + "\" with \"" +
                                    shownName(r.temporary) +
                                    "\", which is not a name the run stages its traces under");
            if (!replaced.insert(r.target).second)
                damaged(folder, where + "replaces \"" + shownName(r.target) + "\" a second time");
            journal.replacements.push_back(std::move(r));
        } else if (fields[0] == "remove" && fields.size() == 2) {
            if (names[1][0] == '.')
                damaged(folder, where + "removes the hidden \"" + shownName(names[1]) +
                                    "\", and a run removes no hidden file");
            if (!removed.insert(names[1]).second)
                damaged(folder, where + "removes \"" + shownName(names[1]) + "\" a second time");
            journal.removals.push_back(names[1]);
        } else if (fields[0] == "replace" || fields[0] == "remove") {
            damaged(folder, where + "holds " + std::to_string(fields.size() - 1) +
                                " fields after \"" + fields[0] + "\"; a replace line holds " +
                                "4, a remove line 1");
        } else {
            damaged(folder, where + "holds the unknown line \"" + shownName(line) + "\"");
        }
    }
    if (!ended) damaged(folder, "it does not end with the line \"end\"");
    for (const std::string& name : removed)
        if (replaced.count(name))
            damaged(folder, "it both replaces and removes \"" + shownName(name) + "\"");
    return journal;
}

// The journal's text, or false when the folder holds none. A journal is taken only when it
// is a regular file of this run's user that nobody else may write, and no longer than a
// journal ever is; anything else fails having changed nothing.
bool readJournal(const Folder& folder, std::string& text) {
    const std::string path = folder.pathOf(kJournalName);
    FileSystem& fs = folder.fs();
    File file;
    const IoResult opened = folder.openFile(kJournalName, OpenMode::Read, file);
    auto untrusted = [&](const FileStatus& status, const std::string& why) {
        const std::string owner =
            status.hasOwner ? ", owned by " + fs.ownerName(status.owner) + "," : "";
        throw Failure(interrupted(folder) + "its journal " + path + owner + " " + why +
                      ", so it is not taken and nothing was changed. If a merge run of its "
                      "owner was cut off here, let that user run the merge here again; "
                      "otherwise remove it.");
    };
    if (!opened.ok()) {
        if (opened.error == std::errc::no_such_file_or_directory) return false;
        FileStatus status;
        const bool known = folder.status(kJournalName, status).ok();
        if (opened.error == std::errc::too_many_symbolic_link_levels)
            untrusted(status, "is a symbolic link");
        if (opened.error == std::errc::is_a_directory) untrusted(status, "is a folder");
        if (opened.error == kNotARegularFile) untrusted(status, "is not a regular file");
        if (known) untrusted(status, "cannot be opened: " + describe(opened.error));
        failWith("open", path + " for reading", opened.error);
    }
    const FileStatus status = file.status();
    if (status.hasOwner && status.owner != fs.effectiveUser())
        untrusted(status, "was not written by " + fs.ownerName(fs.effectiveUser()) +
                              ", who runs this merge");
    if (status.hasOwner && (status.permissions & 022) != 0)
        untrusted(status, "may be written by others than its owner (mode " +
                              modeText(status.permissions) + ")");
    if (status.size > kMostJournalBytes)
        untrusted(status, "holds " + std::to_string(status.size) +
                              " bytes, more than any journal of a folder (at most " +
                              std::to_string(kMostJournalBytes) + ")");
    // Read with a cap, whatever the file says of its length.
    text.assign(static_cast<std::size_t>(status.size), '\0');
    text.resize(file.readSome(0, text.data(), text.size()));
    char more;
    if (file.readSome(text.size(), &more, 1) != 0) untrusted(status, "grew while it was read");
    file.close();
    return true;
}

std::uint64_t checksumOf(File& file, std::uint64_t size) {
    Checksum checksum;
    std::vector<unsigned char> chunk(
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunkBytes)));
    for (std::uint64_t at = 0; at < size; at += chunk.size()) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - at, chunk.size()));
        file.readExactly(at, chunk.data(), count, "the merged trace");
        checksum.add(chunk.data(), count);
    }
    return checksum.value();
}

// Whether a file holds the length and the bytes a journal records: empty when it does,
// else why not.
std::string mismatchOf(File& file, const Replacement& r, const FileStatus& status) {
    if (status.size != r.size)
        return "holds " + std::to_string(status.size) + " bytes, not the " +
               std::to_string(r.size) + " its journal records";
    if (checksumOf(file, r.size) != r.checksum)
        return "does not hold the bytes its journal records (checksum " + checksumText(r.checksum) +
               ")";
    return "";
}

// Checks one staged trace of a journal before anything is put in place: it holds what the
// journal records, with the owner, group and permissions of the file it replaces; or it is
// gone, having replaced that file already, which then holds it. Empty when all is well.
std::string checkStaged(const Folder& folder, const Replacement& r) {
    File staged;
    const IoResult opened = folder.openFile(r.temporary, OpenMode::Read, staged);
    if (!opened.ok()) {
        if (opened.error != std::errc::no_such_file_or_directory)
            return folder.pathOf(r.temporary) +
                   " cannot be read: " + describeOpenFailure(opened.error);
        File target;
        const IoResult there = folder.openFile(r.target, OpenMode::Read, target);
        if (!there.ok())
            return folder.pathOf(r.temporary) + " is gone and " + folder.pathOf(r.target) +
                   " cannot be read: " + describeOpenFailure(there.error);
        const std::string why = mismatchOf(target, r, target.status());
        if (why.empty()) return "";
        return folder.pathOf(r.temporary) + " is gone, and " + folder.pathOf(r.target) + " " + why;
    }
    const FileStatus status = staged.status();
    if (std::string why = mismatchOf(staged, r, status); !why.empty())
        return folder.pathOf(r.temporary) + " " + why;
    FileStatus target;
    if (status.hasOwner && folder.status(r.target, target).ok() &&
        (target.owner != status.owner || target.group != status.group ||
         target.permissions != status.permissions || target.accessList != status.accessList))
        return folder.pathOf(r.temporary) + " has another owner, group or permissions than " +
               folder.pathOf(r.target);
    return "";
}

void removeIfThere(const Folder& folder, const std::string& name) {
    IoResult r = folder.remove(name);
    if (!r.ok() && r.error != std::errc::no_such_file_or_directory)
        failWith("delete", folder.pathOf(name), r.error);
}

// Everything after the journal is in place; each step may be done again. verified: every
// staged trace was checked against the journal, so one that is gone is in place already.
void carryOutJournal(const Folder& folder, const Journal& journal, bool verified) {
    for (const Replacement& r : journal.replacements) {
        IoResult done = folder.rename(r.temporary, r.target);
        if (done.ok() || (verified && done.error == std::errc::no_such_file_or_directory)) continue;
        failWith("replace", folder.pathOf(r.target) + " with " + folder.pathOf(r.temporary),
                 done.error);
    }
    folder.flush();
    // Only once every merged trace is durably in place do the absorbed files go.
    for (const std::string& name : journal.removals) removeIfThere(folder, name);
    folder.flush();
    removeIfThere(folder, kJournalName);
    folder.flush();
}

}  // namespace

bool journalIsThere(FileSystem& fs, const std::string& path) {
    Folder folder;
    if (!Folder::open(fs, path, folder).ok()) return false;
    FileStatus status;
    return folder.status(kJournalName, status).ok();
}

namespace {
// Flushes on this many threads at most: more would only queue at the disk.
constexpr std::size_t kFlushThreads = 8;
// Files held or handed to the workers and not yet flushed, at most: each is open until
// it is.
constexpr std::size_t kUnfinishedFlushes = 128;
}  // namespace

StagedFlushes::StagedFlushes(bool concurrentCalls) : concurrent_(concurrentCalls) {}

StagedFlushes::~StagedFlushes() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    // The files held close unflushed: nothing will rename them.
}

void StagedFlushes::add(File file, bool longTrace) {
    std::unique_lock lock(mutex_);
    if (!concurrent_) {
        waiting_.push_back(std::move(file));
        ++unfinished_;
        return;
    }
    if (longTrace) {
        queue(lock, std::move(file));
        return;
    }
    held_.push_back(std::move(file));
    if (held_.size() + unfinished_ < kUnfinishedFlushes) return;
    std::vector<File> held = std::move(held_);
    held_.clear();
    for (File& each : held) queue(lock, std::move(each));
}

void StagedFlushes::queue(std::unique_lock<std::mutex>& lock, File file) {
    finished_.wait(lock, [&] { return unfinished_ < kUnfinishedFlushes; });
    waiting_.push_back(std::move(file));
    ++unfinished_;
    if (workers_.size() < kFlushThreads && workers_.size() < unfinished_)
        workers_.emplace_back([this] { work(); });
    queued_.notify_one();
}

void StagedFlushes::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        File file = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        std::exception_ptr failure;
        try {
            file.flush();
            file.close();
        } catch (...) {
            failure = std::current_exception();
        }
        file.closeQuietly();
        lock.lock();
        if (failure && !failure_) failure_ = failure;
        --unfinished_;
        finished_.notify_all();
    }
}

void StagedFlushes::wait() {
    std::unique_lock lock(mutex_);
    if (!concurrent_) {
        std::deque<File> files = std::move(waiting_);
        waiting_.clear();
        unfinished_ = 0;
        lock.unlock();
        for (File& file : files) {
            file.flush();
            file.close();
        }
        return;
    }
    std::vector<File> held = std::move(held_);
    held_.clear();
    for (File& each : held) queue(lock, std::move(each));
    finished_.wait(lock, [&] { return unfinished_ == 0; });
    if (failure_) {
        std::exception_ptr failure = failure_;
        failure_ = nullptr;
        std::rethrow_exception(failure);
    }
}

void commitBatch(const Folder& folder, const std::vector<Replacement>& replacements,
                 const std::vector<std::string>& removals, bool& journalInPlace) {
    // The staged traces' names must be durable before the journal that names them.
    folder.flush();
    writeJournal(folder, replacements, removals);
    // From here on the staged traces belong to the journal: whatever fails, the next run
    // completes the commit from them.
    journalInPlace = true;
    folder.flush();
    carryOutJournal(folder, {replacements, removals}, false);
}

bool completeInterruptedCommit(const Folder& folder) {
    std::string text;
    const bool found = readJournal(folder, text);
    if (found) {
        const Journal journal = parseJournal(folder, text);
        for (const Replacement& r : journal.replacements) {
            const std::string why = checkStaged(folder, r);
            if (why.empty()) continue;
            // Nothing of this batch is put in place and no segment goes: every sample stays
            // where it is, and the next run merges the folder afresh.
            for (const Replacement& other : journal.replacements) {
                FileStatus status;
                if (folder.status(other.temporary, status).ok() && status.kind == EntryKind::File)
                    folder.remove(other.temporary);
            }
            removeIfThere(folder, kJournalName);
            folder.flush();
            throw Failure(interrupted(folder) + why +
                          ". None of its staged traces was put in place and no segment was "
                          "deleted; they and the journal are removed, and the next run merges "
                          "the folder afresh.");
        }
        carryOutJournal(folder, journal, true);
    }
    return found;
}

std::vector<Leftover> findLeftovers(const Folder& folder) {
    std::vector<FolderEntry> entries;
    if (IoResult r = folder.list(entries); !r.ok()) failWith("list folder", folder.path(), r.error);
    std::vector<Leftover> found;
    for (const FolderEntry& entry : entries) {
        if (entry.kind != EntryKind::File) continue;
        if (isUnfinishedJournal(entry.name)) {
            found.push_back({entry.name, ""});
            continue;
        }
        if (!isStagedName(entry.name)) continue;
        const auto base = std::find_if(entries.begin(), entries.end(), [&](const FolderEntry& e) {
            return e.kind == EntryKind::File && e.name[0] != '.' &&
                   isStagedNameOf(entry.name, e.name);
        });
        if (base != entries.end()) found.push_back({entry.name, base->name});
    }
    return found;
}

void removeLeftovers(const Folder& folder, const std::vector<Leftover>& leftovers) {
    const std::uint32_t user = folder.fs().effectiveUser();
    for (const Leftover& leftover : leftovers) {
        const bool journal = leftover.stagedFor.empty();
        FileStatus status;
        if (!folder.status(leftover.name, status).ok() || status.kind != EntryKind::File) continue;
        if (!journal) {
            FileStatus ofBase;
            if (status.hasOwner &&
                (!folder.status(leftover.stagedFor, ofBase).ok() || ofBase.owner != status.owner))
                continue;
        }
        if (status.hasOwner && status.owner != user && (journal || user != 0)) continue;
        folder.remove(leftover.name);
    }
}
