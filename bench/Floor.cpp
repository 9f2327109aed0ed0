/*
 * Joins each trace of the workload in two stages, with one flush between them. First every trace
 * of several segments is copied into a hidden file of its own and remembered as a StagedTrace;
 * then, once all of these are on the disk, each is renamed over its first segment and the other
 * segments are deleted. The order matters: before the flush no input has been touched, so a
 * failure up to there leaves every segment in place. A trace of one segment only has its header
 * read.
 */
#include "bench/Floor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <vector>

#include "os/Failure.h"
#include "os/File.h"
#include "os/FileSystem.h"
#include "sac/SacHeaderRecord.h"

namespace {

// The parts point into the workload, which must outlive the list of staged traces.
struct StagedTrace {
    std::string joined;  // the new file's path
    const TraceParts* parts;
};

// Reads the segments of one trace in order and writes their samples, then the joined
// header, into a new hidden file beside them.
StagedTrace stageTrace(FileSystem& fs, const Workload& workload, const TraceParts& parts,
                       const std::string& folder, std::vector<unsigned char>& buffer) {
    // A first segment "A.sac" gives ".A.sac.joined". It lies in the same folder because a rename
    // cannot cross file systems.
    StagedTrace staged{folder + "/." + workload.nameOf(parts.front()) + ".joined", &parts};
    const IoResult created = fs.open(staged.joined, OpenMode::Create);
    if (!created.ok()) failWith("create", staged.joined, created.error);
    File out(fs, staged.joined, created.value);
    SacHeaderRecord header;
    unsigned permissions = 0;
    // Samples go in behind the space left for the header, which is written last, when the number
    // of samples is known.
    std::uint64_t at = sac::kHeaderBytes;
    for (std::size_t part : parts) {
        File in = File::openForReading(fs, folder + "/" + workload.nameOf(part));
        const FileStatus status = in.status();
        // The caller's one buffer serves every segment, so it is seldom reallocated once it has
        // grown to the largest.
        buffer.resize(status.size);
        in.readExactly(0, buffer.data(), buffer.size(), "the segment");
        in.close();
        // The first segment supplies the header fields and the permissions of the joined file;
        // later headers are skipped.
        if (part == parts.front()) {
            HeaderBytes head;
            std::copy_n(buffer.begin(), head.size(), head.begin());
            header = decodeHeader(head);
            permissions = status.permissions;
        }
        out.writeAll(at, buffer.data() + sac::kHeaderBytes, buffer.size() - sac::kHeaderBytes,
                     "samples");
        at += buffer.size() - sac::kHeaderBytes;
    }
    // A sample takes 4 bytes: two segments of 3000 samples add 24,000 bytes and give 6000.
    const auto npts = static_cast<std::int32_t>((at - sac::kHeaderBytes) / 4);
    header[sac::npts] = npts;
    // The time of the last sample, which lies npts - 1 steps after b: with b 0, delta 0.01 and
    // 6000 samples, 59.99.
    header[sac::e] = static_cast<float>(double(header[sac::b]) + (npts - 1.0) * header[sac::delta]);
    const HeaderBytes head = encodeHeader(header);
    out.writeAll(0, head.data(), head.size(), "the header");
    out.setPermissions(permissions);
    out.close();
    return staged;
}

// Makes everything written so far on the folder's file system durable in one call, so that
// the disk serves all the outputs together.
void flushFileSystemOf(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) failWith("open", folder, std::errc(errno));
    const bool flushed = ::syncfs(fd) == 0;
    // Kept before the close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (!flushed) failWith("flush the file system of", folder, std::errc(error));
}

}  // namespace

FloorFigures runFloor(FileSystem& fs, const Workload& workload, const std::string& folder) {
    std::vector<FolderEntry> entries;
    // The entries are not used; the listing is done for its cost alone.
    if (IoResult r = fs.listFolder(folder, entries); !r.ok()) failWith("list", folder, r.error);
    std::vector<unsigned char> buffer;
    std::vector<StagedTrace> staged;
    for (const TraceParts& parts : workload.traces) {
        if (parts.size() > 1) {
            staged.push_back(stageTrace(fs, workload, parts, folder, buffer));
            continue;
        }
        File in = File::openForReading(fs, folder + "/" + workload.nameOf(parts.front()));
        HeaderBytes head;
        in.readExactly(0, head.data(), head.size(), "the header");
        in.close();
    }
    // Nothing joined, so there is nothing to flush or delete and both figures stay 0.
    if (staged.empty()) return {};
    // The outputs are durable before any input goes, so a power cut loses no sample; what
    // follows is left to the file system's journal.
    flushFileSystemOf(folder);
    const auto deleting = std::chrono::steady_clock::now();
    for (const StagedTrace& trace : staged) {
        const TraceParts& parts = *trace.parts;
        const std::string first = folder + "/" + workload.nameOf(parts.front());
        // The rename replaces the first segment in one step, so its name always leads to either
        // the old segment or the joined trace.
        if (IoResult r = fs.replace(trace.joined, first); !r.ok())
            failWith("rename", trace.joined, r.error);
        // Starts at 1 because the rename has already disposed of segment 0.
        for (std::size_t k = 1; k < parts.size(); ++k) {
            const std::string path = folder + "/" + workload.nameOf(parts[k]);
            if (IoResult r = fs.remove(path); !r.ok()) failWith("delete", path, r.error);
        }
    }
    return {1, std::chrono::duration<double>(std::chrono::steady_clock::now() - deleting).count()};
}
