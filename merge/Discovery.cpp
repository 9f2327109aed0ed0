#include "merge/Discovery.h"

#include <algorithm>
#include <thread>

#include "merge/FolderListing.h"
#include "os/Failure.h"
#include "os/File.h"
#include "os/Folder.h"
#include "os/Paths.h"
#include "sac/zTestSACorNOT.h"

std::string countMessage(int count) {
    return "Total  " + std::to_string(count) + " SAC files detected.";
}

std::string shortHeaderDescription(const std::string& path, std::size_t bytes) {
    return "cannot read the SAC header of " + path + ": expected " +
           std::to_string(sac::kHeaderBytes) + " bytes at offset 0, the file holds " +
           std::to_string(bytes);
}

namespace {

// How a file is opened: by its path (the window's listing), or by its name through the
// run's folder handle, which opens only a regular file and never follows a link.
struct Opener {
    FileSystem& fs;
    const Folder* folder;  // none: by path

    // With the file's status, which an open through the folder gives at once.
    File open(const KnownFile& known, bool writing, FileStatus& status, bool& statusKnown) const {
        statusKnown = folder != nullptr;
        if (folder)
            return writing ? folder->openForReadingAndWriting(known.name, &status)
                           : folder->openForReading(known.name, &status);
        return writing ? File::openForReadingAndWriting(fs, known.path)
                       : File::openForReading(fs, known.path);
    }
};

// Reads and recognises one file; a failure is handed back, to be logged in File1's order.
// A symbolic link met through the folder is no SAC file and no failure: it is left as it
// is.
bool probeFile(const Opener& opener, const Clock& clock, const std::string& path,
               const std::string& name, ProbeAccess access, KnownFile& known, std::string& failed) {
    known.path = path;
    known.name = name;
    HeaderBytes bytes{};
    try {
        File file;
        bool statusKnown = false;
        if (access == ProbeAccess::ReadingAndWritingIfAble) {
            try {
                file = opener.open(known, true, known.status, statusKnown);
            } catch (const Failure& failure) {
                known.readWriteFailure = failure.what();
            }
        }
        if (!file.isOpen()) {
            if (opener.folder) {
                FileStatus entry;
                if (opener.folder->status(name, entry).ok() && entry.kind == EntryKind::Link) {
                    known.readWriteFailure.clear();
                    known.link = true;
                    return false;
                }
            }
            file = opener.open(known, false, known.status, statusKnown);
        }
        known.headerBytes = file.readSome(0, bytes.data(), bytes.size());
        if (!statusKnown) known.status = file.status();
        known.size = known.status.size;
        file.close();
    } catch (const Failure& failure) {
        failed = std::string("ztestSACorNot ") + failure.what();
        known = KnownFile{};
        known.path = path;
        known.name = name;
        known.recognitionFailed = true;
        return false;
    }
    known.header = decodeHeader(bytes);
    known.sac = plausibleReferenceTime(bytes.data(), known.headerBytes, clock.now().year);
    return known.sac;
}

// Below this many files a folder is read by one thread: more cost more than they save.
constexpr std::size_t kFilesForThreads = 512;
constexpr unsigned kProbeThreads = 4;

// Probes every file into its slot; where the file system takes calls from several threads,
// several read at once, since each file is read on its own and only the results are in
// order.
void probeAll(const Folder& folder, const Clock& clock, const std::vector<std::string>& paths,
              const std::vector<std::string>& names, std::vector<KnownFile>& files,
              std::vector<std::string>& failures) {
    FileSystem& fs = folder.fs();
    const Opener opener{fs, &folder};
    files.resize(paths.size());
    failures.assign(paths.size(), std::string());
    auto probeRange = [&](std::size_t first, std::size_t step) {
        for (std::size_t k = first; k < paths.size(); k += step)
            probeFile(opener, clock, paths[k], names[k], ProbeAccess::ReadingAndWritingIfAble,
                      files[k], failures[k]);
    };
    const unsigned threads =
        std::min(kProbeThreads, std::max(1u, std::thread::hardware_concurrency()));
    if (!fs.concurrentCalls() || paths.size() < kFilesForThreads || threads < 2) {
        probeRange(0, 1);
        return;
    }
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(probeRange, t, threads);
    probeRange(0, threads);
    for (std::thread& worker : workers) worker.join();
}

}  // namespace

bool recognizeFile(FileSystem& fs, const Clock& clock, const ErrorLog& log, const std::string& path,
                   ProbeAccess access, KnownFile& known) {
    std::string failed;
    const auto separator = path.find_last_of(kPathSeparators);
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    const bool sac = probeFile({fs, nullptr}, clock, path, name, access, known, failed);
    if (!failed.empty()) WriteErrorLog(log, failed);
    return sac;
}

void discoverSacFiles(MergeRun& run) {
    MergeControls& c = run.c;
    c.List2.clear();
    run.files.clear();
    run.list2.clear();
    c.File1.setFolder(run.currentFolder);
    c.File1.reread();
    const int files = c.File1.count();
    std::vector<std::string> paths, names;
    paths.reserve(static_cast<std::size_t>(files));
    names.reserve(static_cast<std::size_t>(files));
    for (int k = 0; k < files; ++k) {
        names.push_back(c.File1.item(k));
        paths.push_back(joinPath(c.File1.folder(), names.back()));
    }
    std::vector<std::string> failures;
    probeAll(run.folder, run.services.clock, paths, names, run.files, failures);
    const ErrorLog log = run.log();
    std::uint64_t bytes = 0;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        if (!failures[k].empty()) WriteErrorLog(log, failures[k]);
        const KnownFile& known = run.files[k];
        if (!known.sac) continue;
        bytes += sac::kHeaderBytes + 4 * std::uint64_t(std::max(known.header[sac::npts], 0));
        run.list2.push_back(static_cast<int>(k));
        c.List2.addItem(paths[k]);
        c.Label1.setCaption(countMessage(c.List2.count()));
    }
    c.List2.repaint();
    if (run.options.observer)
        run.options.observer->folderDiscovered(static_cast<int>(run.list2.size()), bytes);
}

void rescanSacFiles(MergeRun& run) {
    MergeControls& c = run.c;
    c.List2.clear();
    run.list2.clear();
    const ErrorLog log = run.log();
    for (std::size_t k = 0; k < run.files.size(); ++k) {
        KnownFile& file = run.files[k];
        if (file.recognitionFailed) zTestSACorNOT(run.folder, file.name, run.services.clock, log);
        if (!file.sac || file.absorbed) continue;
        run.list2.push_back(static_cast<int>(k));
        c.List2.addItem(file.path);
        c.Label1.setCaption(countMessage(c.List2.count()));
    }
    c.List2.repaint();
}
