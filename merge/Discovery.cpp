#include "merge/Discovery.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <thread>

#include "merge/FolderListing.h"
#include "merge/FreedMemory.h"
#include "os/Failure.h"
#include "os/File.h"
#include "os/FileSystem.h"
#include "os/Folder.h"
#include "os/Paths.h"
#include "sac/zTestSACorNOT.h"

std::string KnownFile::path() const {
    return names ? names->folder + std::string(name()) : std::string();
}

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
    File open(const KnownFile& known, const std::string& path, bool writing, FileStatus& status,
              bool& statusKnown) const {
        statusKnown = folder != nullptr;
        if (folder) {
            const std::string name(known.name());
            return writing ? folder->openForReadingAndWriting(name, &status)
                           : folder->openForReading(name, &status);
        }
        return writing ? File::openForReadingAndWriting(fs, path) : File::openForReading(fs, path);
    }
};

// What probing a file found that the file's record does not keep: the failure to log, why
// it would not open for reading and writing, and its whole header.
struct Probed {
    std::string failed;
    std::string readWriteFailure;
    HeaderBytes header{};
    TextsPool* pool = nullptr;  // where the record's texts come from, if anywhere
};

// Reads and recognises one file; a failure is handed back, to be logged in File1's order.
// A symbolic link met through the folder is no SAC file and no failure: it is left as it
// is.
bool probeFile(const Opener& opener, const Clock& clock, const std::string& path,
               ProbeAccess access, KnownFile& known, Probed& probed) {
    HeaderBytes& bytes = probed.header;
    bytes = {};
    try {
        File file;
        bool statusKnown = false;
        if (access == ProbeAccess::ReadingAndWritingIfAble) {
            try {
                file = opener.open(known, path, true, known.status, statusKnown);
            } catch (const Failure& failure) {
                probed.readWriteFailure = failure.what();
                known.readWriteRefused = true;
            }
        }
        if (!file.isOpen()) {
            if (opener.folder) {
                FileStatus entry;
                if (opener.folder->status(std::string(known.name()), entry).ok() &&
                    entry.kind == EntryKind::Link) {
                    probed.readWriteFailure.clear();
                    known.readWriteRefused = false;
                    known.link = true;
                    return false;
                }
            }
            file = opener.open(known, path, false, known.status, statusKnown);
        }
        known.headerBytes =
            static_cast<std::uint16_t>(file.readSome(0, bytes.data(), bytes.size()));
        if (!statusKnown) known.status = file.status();
        file.close();
    } catch (const Failure& failure) {
        probed.failed = kRecognitionLogPrefix + std::string(failure.what());
        probed.readWriteFailure.clear();
        KnownFile failed;
        failed.names = known.names;
        failed.nameAt = known.nameAt;
        failed.nameLength = known.nameLength;
        failed.recognitionFailed = true;
        known = std::move(failed);
        return false;
    }
    const SacHeaderRecord header = decodeHeader(bytes);
    known.header = HeaderFields(header, probed.pool);
    known.nptsAsRead = header[sac::npts];
    known.headerDigest = headerDigest(bytes);
    known.sac = plausibleReferenceTime(bytes.data(), known.headerBytes, clock.now().year);
    return known.sac;
}

// Below this many files a folder is read by one thread: more cost more than they save.
constexpr std::size_t kFilesForThreads = 512;
constexpr unsigned kProbeThreads = 4;

// What one probing thread found beyond the files' records: the failures, by file, in the
// order it met them, and the whole header of the last SAC file it read.
struct ProbeFindings {
    std::vector<std::pair<std::size_t, std::string>> failed, readWriteFailures;
    std::size_t lastSac = SIZE_MAX;
    HeaderBytes lastSacHeader{};
};

// Probes every file into its slot; where the file system takes calls from several threads,
// several read at once, since each file is read on its own and only the results are in
// order.
void probeAll(const Folder& folder, const Clock& clock, ProbeAccess access,
              std::vector<KnownFile>& files, std::vector<ProbeFindings>& findings) {
    FileSystem& fs = folder.fs();
    const Opener opener{fs, &folder};
    auto probeRange = [&](std::size_t first, std::size_t step, ProbeFindings& found) {
        Probed probed;
        TextsPool pool;  // the files of one trace keep their texts once
        probed.pool = &pool;
        for (std::size_t k = first; k < files.size(); k += step) {
            KnownFile& known = files[k];
            probed.failed.clear();
            probed.readWriteFailure.clear();
            if (probeFile(opener, clock, known.path(), access, known, probed)) {
                found.lastSac = k;
                found.lastSacHeader = probed.header;
            }
            if (!probed.failed.empty()) found.failed.emplace_back(k, std::move(probed.failed));
            if (!probed.readWriteFailure.empty())
                found.readWriteFailures.emplace_back(k, std::move(probed.readWriteFailure));
        }
    };
    const unsigned threads =
        std::min(kProbeThreads, std::max(1u, std::thread::hardware_concurrency()));
    if (!fs.concurrentCalls() || files.size() < kFilesForThreads || threads < 2) {
        findings.resize(1);
        probeRange(0, 1, findings[0]);
        return;
    }
    findings.resize(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t)
        workers.emplace_back(probeRange, t, threads, std::ref(findings[t]));
    probeRange(0, threads, findings[0]);
    for (std::thread& worker : workers) worker.join();
}

}  // namespace

bool recognizeFile(FileSystem& fs, const Clock& clock, const ErrorLog& log, const std::string& path,
                   ProbeAccess access) {
    KnownFile known;
    const std::size_t nameAt = nameStart(path);
    const FolderNames names{path.substr(0, nameAt), path.substr(nameAt)};
    known.names = &names;
    known.nameLength = static_cast<std::uint32_t>(path.size() - nameAt);
    Probed probed;
    const bool sac = probeFile({fs, nullptr}, clock, path, access, known, probed);
    if (!probed.failed.empty()) WriteErrorLog(log, probed.failed);
    return sac;
}

void discoverSacFiles(MergeRun& run) {
    MergeControls& c = run.controls;
    c.List2.clear();
    std::vector<KnownFile>().swap(run.files);
    run.readWriteFailures.clear();
    std::vector<int>().swap(run.listedFiles);
    c.File1.setFolder(run.currentFolder);
    c.File1.reread();
    const int count = c.File1.count();
    // The listing of a large folder took memory for a moment (the system's entries, their
    // names, the names sorted) as large as the folder's records are about to be.
    if (count >= kFilesToHandBackMemory) handBackFreedMemory();
    // The names back to back in one block, each path formed as the folder, the separator and
    // the name: the file list's own where it keeps them so, else a copy.
    const std::string folder = joinPath(c.File1.folder(), "");
    std::shared_ptr<const FolderNames> names = c.File1.names();
    if (names && names->folder != folder) names = nullptr;
    std::string copied;
    if (!names) {
        std::size_t length = 0;
        for (int k = 0; k < count; ++k) length += c.File1.item(k).size();
        copied.reserve(length);
    }
    run.files.resize(static_cast<std::size_t>(count));
    std::size_t at = 0;
    for (int k = 0; k < count; ++k) {
        KnownFile& known = run.files[static_cast<std::size_t>(k)];
        const std::string name = c.File1.item(k);
        if (names && (at + name.size() > names->names.size() ||
                      names->names.compare(at, name.size(), name) != 0)) {
            copied = names->names.substr(0, at);  // the list's block does not hold these names
            names = nullptr;
        }
        if (!names) copied += name;
        known.nameAt = static_cast<std::uint32_t>(at);
        known.nameLength = static_cast<std::uint32_t>(name.size());
        at += name.size();
    }
    if (!names) names = std::make_shared<const FolderNames>(FolderNames{folder, std::move(copied)});
    for (KnownFile& known : run.files) known.names = names.get();
    run.folderNames = std::move(names);

    run.listedFiles.reserve(run.files.size());  // room no SAC file takes is never touched
    std::vector<ProbeFindings> findings;
    // A dry run writes nothing, so it needs no more than to read: a folder the user may only
    // read can be previewed.
    probeAll(run.folder, run.services.clock,
             run.options.dryRun ? ProbeAccess::Reading : ProbeAccess::ReadingAndWritingIfAble,
             run.files, findings);
    // The failures in File1's order, as a single thread meets them.
    std::vector<std::pair<std::size_t, std::string>> failed;
    std::size_t lastSac = SIZE_MAX;
    const HeaderBytes* lastSacHeader = nullptr;
    for (ProbeFindings& found : findings) {
        std::move(found.failed.begin(), found.failed.end(), std::back_inserter(failed));
        for (auto& [file, why] : found.readWriteFailures)
            run.readWriteFailures.emplace(static_cast<int>(file), std::move(why));
        if (found.lastSac != SIZE_MAX && (lastSac == SIZE_MAX || found.lastSac > lastSac)) {
            lastSac = found.lastSac;
            lastSacHeader = &found.lastSacHeader;
        }
    }
    std::sort(failed.begin(), failed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    if (lastSacHeader) run.lastSacHeader = decodeHeader(*lastSacHeader);

    const ErrorLog log = run.log();
    std::uint64_t bytes = 0;
    auto nextFailure = failed.begin();
    for (std::size_t k = 0; k < run.files.size(); ++k) {
        if (nextFailure != failed.end() && nextFailure->first == k)
            WriteErrorLog(log, (nextFailure++)->second);
        const KnownFile& known = run.files[k];
        if (!known.sac) continue;
        bytes += sac::kHeaderBytes + 4 * std::uint64_t(std::max(known.header[sac::npts], 0));
        run.listedFiles.push_back(static_cast<int>(k));
        c.List2.addItem(known.path());
        c.Label1.setCaption(countMessage(c.List2.count()));
    }
    c.List2.repaint();
    if (run.options.observer)
        run.options.observer->folderDiscovered(static_cast<int>(run.listedFiles.size()), bytes);
}

void rescanSacFiles(MergeRun& run) {
    MergeControls& c = run.controls;
    c.List2.clear();
    run.listedFiles.clear();
    // The pass before held arrays as large as the folder's records, and the list's items.
    if (run.files.size() >= std::size_t(kFilesToHandBackMemory)) handBackFreedMemory();
    const ErrorLog log = run.log();
    for (std::size_t k = 0; k < run.files.size(); ++k) {
        KnownFile& file = run.files[k];
        if (file.recognitionFailed)
            zTestSACorNOT(run.folder, std::string(file.name()), run.services.clock, log);
        if (!file.sac || file.absorbed) continue;
        run.listedFiles.push_back(static_cast<int>(k));
        c.List2.addItem(file.path());
        c.Label1.setCaption(countMessage(c.List2.count()));
    }
    c.List2.repaint();
}
