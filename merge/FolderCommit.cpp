#include "merge/FolderCommit.h"

#include <algorithm>
#include <exception>
#include <set>
#include <thread>

#include "merge/FolderListing.h"
#include "os/Failure.h"
#include "os/File.h"
#include "os/FileSystem.h"
#include "sac/zUpdateHeader.h"

namespace {

constexpr const char* kJournalName = ".sacmerge-journal";
constexpr const char* kJournalHeading = "sacmerge journal 1\n";
constexpr const char* kJournalEnd = "end\n";

std::string inFolder(const std::string& folder, const std::string& name) {
    return joinPath(folder, name);
}

// Paths may hold any byte but NUL: tabs, line ends and backslashes are escaped.
std::string escaped(const std::string& path) {
    std::string out;
    for (char ch : path) {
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

std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '\\' && k + 1 < text.size()) {
            const char next = text[++k];
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            out += text[k];
        }
    }
    return out;
}

void flushFolder(FileSystem& fs, const std::string& folder) {
    if (IoResult r = fs.flushFolder(folder); !r.ok()) failWith("flush folder", folder, r.error);
}

// Every folder a batch changes: the work folder, and those of link targets elsewhere.
std::set<std::string> foldersOf(const std::string& folder,
                                const std::vector<Replacement>& replacements) {
    std::set<std::string> folders{folder};
    for (const Replacement& r : replacements) folders.insert(folderOf(r.target));
    return folders;
}

void writeJournal(FileSystem& fs, const std::string& folder,
                  const std::vector<Replacement>& replacements,
                  const std::vector<std::string>& removals) {
    std::string text = kJournalHeading;
    for (const Replacement& r : replacements)
        text += "replace\t" + escaped(r.temporary) + "\t" + escaped(r.target) + "\t" +
                std::to_string(r.size) + "\n";
    for (const std::string& path : removals) text += "remove\t" + escaped(path) + "\n";
    text += kJournalEnd;
    // Written whole under another name and renamed into place, so that a journal that is
    // there is always complete.
    const std::string journal = journalPath(folder);
    const std::string writing = journal + ".writing";
    File file = File::createForWriting(fs, writing);
    try {
        file.writeAll(0, text.data(), text.size(), "the journal");
        file.flush();
        file.close();
        if (IoResult r = fs.replace(writing, journal); !r.ok())
            failWith("put in place the journal", journal, r.error);
    } catch (...) {
        file.closeQuietly();
        fs.remove(writing);
        throw;
    }
}

struct Journal {
    std::vector<Replacement> replacements;
    std::vector<std::string> removals;
};

// The folder's journal, or false when there is none.
bool readJournal(FileSystem& fs, const std::string& folder, Journal& journal) {
    const std::string path = journalPath(folder);
    IoResult opened = fs.open(path, OpenMode::Read);
    if (!opened.ok()) {
        if (opened.error == std::errc::no_such_file_or_directory) return false;
        failWith("open", path + " for reading", opened.error);
    }
    File file(fs, path, opened.value);
    const std::uint64_t size = file.status().size;
    std::string text(static_cast<std::size_t>(size), '\0');
    file.readExactly(0, text.data(), text.size(), "the journal");
    file.close();
    const std::string heading = kJournalHeading, end = kJournalEnd;
    if (text.rfind(heading, 0) != 0 || text.size() < heading.size() + end.size() ||
        text.compare(text.size() - end.size(), end.size(), end) != 0)
        throw Failure("cannot complete the interrupted merge in " + folder + ": its journal " +
                      path + " is damaged");
    std::size_t at = heading.size();
    const std::size_t stop = text.size() - end.size();
    while (at < stop) {
        const std::size_t lineEnd = text.find('\n', at);
        const std::string line = text.substr(at, lineEnd - at);
        at = lineEnd + 1;
        const std::size_t tab = line.find('\t');
        const std::string kind = line.substr(0, tab);
        const std::string rest = tab == std::string::npos ? "" : line.substr(tab + 1);
        const std::size_t second = rest.find('\t');
        const std::size_t third =
            second == std::string::npos ? second : rest.find('\t', second + 1);
        if (kind == "replace" && third != std::string::npos) {
            journal.replacements.push_back({unescaped(rest.substr(0, second)),
                                            unescaped(rest.substr(second + 1, third - second - 1)),
                                            std::stoull(rest.substr(third + 1))});
        } else if (kind == "remove") {
            journal.removals.push_back(unescaped(rest));
        } else {
            throw Failure("cannot complete the interrupted merge in " + folder + ": its journal " +
                          path + " holds the unknown line \"" + line + "\"");
        }
    }
    return true;
}

// Puts a staged trace in place. One that is gone has replaced its target already, which
// then holds the merged trace's length; anything else is a failure that removes nothing.
void replaceOnce(FileSystem& fs, const std::string& folder, const Replacement& r) {
    IoResult done = fs.replace(r.temporary, r.target);
    if (done.ok()) return;
    if (done.error == std::errc::no_such_file_or_directory) {
        File target = File::openForReading(fs, r.target);
        const std::uint64_t size = target.status().size;
        target.close();
        if (size == r.size) return;
        throw Failure("cannot complete the interrupted merge in " + folder + ": " + r.temporary +
                      " is missing and " + r.target + " holds " + std::to_string(size) +
                      " bytes, not the merged " + std::to_string(r.size));
    }
    failWith("replace", r.target + " with " + r.temporary, done.error);
}

void removeIfThere(FileSystem& fs, const std::string& path) {
    IoResult r = fs.remove(path);
    if (!r.ok() && r.error != std::errc::no_such_file_or_directory)
        failWith("delete", path, r.error);
}

// Everything after the journal is in place; each step may be done again.
void carryOutJournal(FileSystem& fs, const std::string& folder, const Journal& journal) {
    const std::set<std::string> folders = foldersOf(folder, journal.replacements);
    for (const Replacement& r : journal.replacements) replaceOnce(fs, folder, r);
    for (const std::string& changed : folders) flushFolder(fs, changed);
    // Only once every merged trace is durably in place do the absorbed files go.
    for (const std::string& path : journal.removals) removeIfThere(fs, path);
    flushFolder(fs, folder);
    removeIfThere(fs, journalPath(folder));
    flushFolder(fs, folder);
}

void flushOne(FileSystem& fs, const std::string& path) {
    File staged = File::openForReadingAndWriting(fs, path);
    staged.flush();
    staged.close();
}

// Where the file system takes calls from several threads, the staged traces are flushed
// side by side: the disk then gets every write at once instead of one file's at a time.
void flushStaged(FileSystem& fs, const std::vector<Replacement>& replacements) {
    constexpr std::size_t kFlushThreads = 8;
    const std::size_t threads = std::min(kFlushThreads, replacements.size());
    if (!fs.concurrentCalls() || threads < 2) {
        for (const Replacement& r : replacements) flushOne(fs, r.temporary);
        return;
    }
    std::vector<std::exception_ptr> failures(threads);
    auto flushEvery = [&](std::size_t first) {
        try {
            for (std::size_t k = first; k < replacements.size(); k += threads)
                flushOne(fs, replacements[k].temporary);
        } catch (...) {
            failures[first] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(flushEvery, t);
    flushEvery(0);
    for (std::thread& worker : workers) worker.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::string journalPath(const std::string& folder) {
    return inFolder(folder, kJournalName);
}

struct BackgroundFlushes::Flush {
    std::thread thread;
    std::exception_ptr failure;
};

BackgroundFlushes::BackgroundFlushes(FileSystem& fs) : fs_(fs) {}

BackgroundFlushes::~BackgroundFlushes() {
    for (auto& flush : running_) flush->thread.join();
}

bool BackgroundFlushes::start(const std::string& path) {
    if (!fs_.concurrentCalls()) return false;
    // A few at a time: more would only queue at the disk.
    constexpr std::size_t kAtOnce = 8;
    if (running_.size() >= kAtOnce) {
        running_.front()->thread.join();
        if (running_.front()->failure && !failure_) failure_ = running_.front()->failure;
        running_.erase(running_.begin());
    }
    auto flush = std::make_unique<Flush>();
    Flush* own = flush.get();
    flush->thread = std::thread([this, own, path] {
        try {
            flushOne(fs_, path);
        } catch (...) {
            own->failure = std::current_exception();
        }
    });
    running_.push_back(std::move(flush));
    return true;
}

void BackgroundFlushes::wait() {
    for (auto& flush : running_) {
        flush->thread.join();
        if (flush->failure && !failure_) failure_ = flush->failure;
    }
    running_.clear();
    if (failure_) {
        std::exception_ptr failure = failure_;
        failure_ = nullptr;
        std::rethrow_exception(failure);
    }
}

void commitBatch(FileSystem& fs, const std::string& folder,
                 const std::vector<Replacement>& replacements,
                 const std::vector<std::string>& removals, bool& journalInPlace,
                 bool stagedFlushed) {
    // The staged traces are flushed together, so that the disk writes them out while the
    // next ones are made; their names must be durable before the journal that names them.
    if (!stagedFlushed) flushStaged(fs, replacements);
    for (const std::string& changed : foldersOf(folder, replacements)) flushFolder(fs, changed);
    writeJournal(fs, folder, replacements, removals);
    // From here on the staged traces belong to the journal: whatever fails, the next run
    // completes the commit from them.
    journalInPlace = true;
    flushFolder(fs, folder);
    carryOutJournal(fs, folder, {replacements, removals});
}

bool completeInterruptedCommit(FileSystem& fs, const std::string& folder) {
    // A journal still being written when its run stopped was never put in place: the merge
    // it belonged to starts again from the files as they are.
    removeIfThere(fs, journalPath(folder) + ".writing");
    Journal journal;
    if (!readJournal(fs, folder, journal)) return false;
    carryOutJournal(fs, folder, journal);
    return true;
}
