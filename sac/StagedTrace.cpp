#include "sac/StagedTrace.h"

#include <cstdio>
#include <functional>

#include "os/Failure.h"
#include "os/File.h"
#include "os/FileSystem.h"
#include "os/Random.h"
#include "os/Replacement.h"
#include "sac/TraceFile.h"

namespace {

constexpr const char* kStagedEnd = ".merging";
constexpr std::size_t kLongestName = 255;
constexpr std::size_t kRandomDigits = 16;
// Names taken by chance, or by anything put in the way, are passed over: this many in a row
// means the folder is full of them.
constexpr int kStagingAttempts = 16;

std::string hex16(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The part of the staged name that stands for name: all of it, or where the whole would
// be too long, its start and a hash of the whole.
std::string stagedStem(const std::string& name) {
    const std::size_t fixed = 1 + 1 + kRandomDigits + std::string(kStagedEnd).size();
    if (fixed + name.size() <= kLongestName) return name;
    return name.substr(0, kLongestName - fixed - 17) + "~" + hex16(std::hash<std::string>{}(name));
}

}  // namespace

std::string stagedName(const std::string& name) {
    return "." + stagedStem(name) + "." + randomDigits() + kStagedEnd;
}

bool isStagedNameOf(const std::string& staged, const std::string& name) {
    const std::string stem = "." + stagedStem(name) + ".";
    const std::string end = kStagedEnd;
    if (staged.size() != stem.size() + kRandomDigits + end.size()) return false;
    if (staged.compare(0, stem.size(), stem) != 0 ||
        staged.compare(staged.size() - end.size(), end.size(), end) != 0)
        return false;
    for (std::size_t k = stem.size(); k < stem.size() + kRandomDigits; ++k)
        if (!((staged[k] >= '0' && staged[k] <= '9') || (staged[k] >= 'a' && staged[k] <= 'f')))
            return false;
    return true;
}

bool isStagedName(const std::string& name) {
    const std::string end = kStagedEnd;
    return name.size() > end.size() + 1 && name[0] == '.' &&
           name.compare(name.size() - end.size(), end.size(), end) == 0;
}

StagedTrace stageReplacement(const Folder& folder, const std::string& name,
                             const FileStatus& original, const SacHeaderRecord& header,
                             const SampleArray& samples, StageOptions options) {
    FileSystem& fs = folder.fs();
    StagedTrace staged;
    File out;
    FileStatus created;
    for (int attempt = 0; !out.isOpen(); ++attempt) {
        staged.name = stagedName(name);
        const IoResult r = folder.openFile(staged.name, OpenMode::CreateNew, out, &created);
        if (r.ok()) break;
        // Whatever holds the name (a file, a folder, a link) is left as it is.
        if (r.error != std::errc::file_exists || attempt + 1 == kStagingAttempts)
            throw Failure("cannot create " + folder.pathOf(staged.name) + ": " +
                          describeOpenFailure(r.error));
    }
    try {
        // Before any sample is written: an owner that cannot be kept stops the rewrite first.
        takeOwnerAndPermissions(fs, out, original, folder.pathOf(name), created);
        writeTrace(out, header, samples);
        if (options.flush) out.flush();
        staged.checksum = verifyTrace(out, header, samples, &staged.status);
        staged.size = staged.status.size;
        if (options.flush)
            out.close();
        else
            staged.file = std::move(out);
    } catch (...) {
        out.closeQuietly();
        folder.remove(staged.name);
        throw;
    }
    return staged;
}
