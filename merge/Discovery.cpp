#include "merge/Discovery.h"

#include <algorithm>

#include "merge/FolderListing.h"
#include "os/Failure.h"
#include "os/File.h"
#include "sac/zTestSACorNOT.h"

std::string countMessage(int count) {
    return "Total  " + std::to_string(count) + " SAC files detected.";
}

std::string shortHeaderDescription(const std::string& path, std::size_t bytes) {
    return "cannot read the SAC header of " + path + ": expected " +
           std::to_string(sac::kHeaderBytes) + " bytes at offset 0, the file holds " +
           std::to_string(bytes);
}

bool recognizeFile(FileSystem& fs, const Clock& clock, const ErrorLog& log, const std::string& path,
                   ProbeAccess access, KnownFile& known) {
    known.path = path;
    HeaderBytes bytes{};
    try {
        File file;
        if (access == ProbeAccess::ReadingAndWritingIfAble) {
            try {
                file = File::openForReadingAndWriting(fs, path);
            } catch (const Failure& failure) {
                known.readWriteFailure = failure.what();
            }
        }
        if (!file.isOpen()) file = File::openForReading(fs, path);
        known.headerBytes = file.readSome(0, bytes.data(), bytes.size());
        file.close();
    } catch (const Failure& failure) {
        WriteErrorLog(log, std::string("ztestSACorNot ") + failure.what());
        known = KnownFile{};
        known.path = path;
        known.recognitionFailed = true;
        return false;
    }
    known.header = decodeHeader(bytes);
    known.sac = plausibleReferenceTime(bytes.data(), known.headerBytes, clock.now().year);
    return known.sac;
}

void discoverSacFiles(MergeRun& run) {
    MergeControls& c = run.c;
    c.List2.clear();
    run.files.clear();
    run.list2.clear();
    c.File1.setFolder(run.currentFolder);
    c.File1.reread();
    const int files = c.File1.count();
    run.files.reserve(static_cast<std::size_t>(files));
    const ErrorLog log = run.log();
    std::uint64_t bytes = 0;
    for (int k = 0; k < files; ++k) {
        const std::string path = joinPath(c.File1.folder(), c.File1.item(k));
        KnownFile& known = run.files.emplace_back();
        if (recognizeFile(run.services.fs, run.services.clock, log, path,
                          ProbeAccess::ReadingAndWritingIfAble, known)) {
            bytes += sac::kHeaderBytes +
                     4 * std::uint64_t(std::max(run.files.back().header[sac::npts], 0));
            run.list2.push_back(static_cast<int>(run.files.size() - 1));
            c.List2.addItem(path);
            c.Label1.setCaption(countMessage(c.List2.count()));
        }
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
        if (file.recognitionFailed)
            zTestSACorNOT(run.services.fs, run.services.clock, log, file.path);
        if (!file.sac || file.absorbed) continue;
        run.list2.push_back(static_cast<int>(k));
        c.List2.addItem(file.path);
        c.Label1.setCaption(countMessage(c.List2.count()));
    }
    c.List2.repaint();
}
