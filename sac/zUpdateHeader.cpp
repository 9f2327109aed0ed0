#include "sac/zUpdateHeader.h"

#include <cstdio>
#include <functional>
#include <thread>

#include "os/Failure.h"
#include "os/File.h"
#include "os/FileSystem.h"
#include "os/Paths.h"
#include "os/Random.h"
#include "os/Replacement.h"
#include "sac/TraceFile.h"

namespace {

bool outside(const SampleArray& x, std::int32_t N1, std::int32_t n2) {
    return N1 < 1 || n2 < 1 || static_cast<std::size_t>(N1) > x.size() ||
           static_cast<std::size_t>(n2) > x.size();
}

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

double MaxOfArray(const SampleArray& xArray, std::int32_t N1, std::int32_t n2) {
    if (outside(xArray, N1, n2)) return 0;
    float best = xArray[N1 - 1];
    for (std::int32_t i = N1; i <= n2; ++i)
        if (best < xArray[i - 1]) best = xArray[i - 1];
    return best;
}

double MinOfArray(const SampleArray& xArray, std::int32_t N1, std::int32_t n2) {
    if (outside(xArray, N1, n2)) return 0;
    float best = xArray[N1 - 1];
    for (std::int32_t i = N1; i <= n2; ++i)
        if (best > xArray[i - 1]) best = xArray[i - 1];
    return best;
}

void MeanValueAndVarians(const SampleArray& Data, std::int32_t N, float& ave, float& varians) {
    double sum = 0;
    for (std::int32_t i = 1; i <= N; ++i) sum += Data[i - 1];
    const double mean = sum / N;
    ave = static_cast<float>(mean);
    double squares = 0, ep = 0;
    for (std::int32_t j = 1; j <= N; ++j) {
        const double s = Data[j - 1] - mean;
        ep += s;
        squares += s * s;
    }
    varians = static_cast<float>((squares - ep * ep / N) / (N - 1.0));
}

std::string rewriteTemporaryPath(const std::string& path) {
    auto slash = path.find_last_of(kPathSeparators);
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string suffix = ".merging";
    constexpr std::size_t kLongestName = 255;
    if (1 + name.size() + suffix.size() > kLongestName) {
        // Too long to carry in full: keep the start and make it unique by a hash of the whole.
        char hash[24];
        std::snprintf(hash, sizeof hash, "~%016llx",
                      static_cast<unsigned long long>(std::hash<std::string>{}(name)));
        name = name.substr(0, kLongestName - 1 - suffix.size() - 17) + hash;
    }
    return folder + "." + name + suffix;
}

std::string folderOf(const std::string& path) {
    return folderOfPath(path);
}

void updateStatistics(SacHeaderRecord& header, const SampleArray& samples) {
    // One pass that takes each statistic exactly as MaxOfArray, MinOfArray and
    // MeanValueAndVarians do.
    if (samples.empty()) return;
    float largest = samples[0], smallest = samples[0];
    double sum = 0;
    for (float x : samples) {
        if (largest < x) largest = x;
        if (smallest > x) smallest = x;
        sum += x;
    }
    header[sac::depmax] = largest;
    header[sac::depmin] = smallest;
    header[sac::depmen] = static_cast<float>(sum / static_cast<double>(samples.size()));
}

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
                             const FileStatus& original, SacHeaderRecord& header,
                             const SampleArray& samples, StageOptions options) {
    FileSystem& fs = folder.fs();
    StagedTrace staged;
    File out;
    for (int attempt = 0; !out.isOpen(); ++attempt) {
        staged.name = stagedName(name);
        const IoResult r = folder.openFile(staged.name, OpenMode::CreateNew, out);
        if (r.ok()) break;
        // Whatever holds the name (a file, a folder, a link) is left as it is.
        if (r.error != std::errc::file_exists || attempt + 1 == kStagingAttempts)
            throw Failure("cannot create " + folder.pathOf(staged.name) + ": " +
                          describeOpenFailure(r.error));
    }
    try {
        // Before any sample is written: an owner that cannot be kept stops the rewrite first.
        takeOwnerAndPermissions(fs, out, original, folder.pathOf(name));
        if (options.freshStatistics) {
            // As the rewrite always went: the header first, then the samples, then the
            // statistics, which take their pass over the samples while the system copies
            // them out.
            writeHeader(out, header);
            std::thread statistics([&] { updateStatistics(header, samples); });
            try {
                writeSamples(out, samples);
            } catch (...) {
                statistics.join();
                throw;
            }
            statistics.join();
            writeHeader(out, header);
        } else {
            writeTrace(out, header, samples);
        }
        if (options.flush) out.flush();
        staged.checksum = verifyTrace(out, header, samples);
        staged.status = out.status();
        staged.size = staged.status.size;
        out.close();
    } catch (...) {
        out.closeQuietly();
        folder.remove(staged.name);
        throw;
    }
    return staged;
}

void commitReplacement(const Folder& folder, const std::string& staged, const std::string& name) {
    if (IoResult r = folder.rename(staged, name); !r.ok())
        failWith("replace", folder.pathOf(name) + " with " + folder.pathOf(staged), r.error);
    folder.flush();
}

void zUpdateHeader(FileSystem& fs, const ErrorLog& log, File& fnUpdate, SacHeaderRecord& BaseHeader,
                   const SampleArray& BaseSamples) {
    const std::string& path = fnUpdate.path();
    try {
        const std::int32_t n = BaseHeader[sac::npts];
        if (n < 1 || BaseSamples.size() != static_cast<std::size_t>(n))
            throw Failure("cannot rewrite " + path + ": npts is " + std::to_string(n) + " but " +
                          std::to_string(BaseSamples.size()) + " samples are held");
        BaseHeader[sac::depmax] = static_cast<float>(MaxOfArray(BaseSamples, 1, n));
        BaseHeader[sac::depmin] = static_cast<float>(MinOfArray(BaseSamples, 1, n));
        float varians = 0;
        MeanValueAndVarians(BaseSamples, n, BaseHeader[sac::depmen], varians);
        const FileStatus original = fnUpdate.status();
        Folder folder;
        const std::string folderPath = folderOf(path);
        if (IoResult r = Folder::open(fs, folderPath, folder); !r.ok())
            failWith("open folder", folderPath, r.error);
        const std::string name = path.substr(path.find_last_of(kPathSeparators) + 1);
        const StagedTrace staged =
            stageReplacement(folder, name, original, BaseHeader, BaseSamples);
        // Windows refuses to replace a file that is open; the base is read no further.
        fnUpdate.close();
        try {
            commitReplacement(folder, staged.name, name);
        } catch (const Failure&) {
            folder.remove(staged.name);  // gone already where the rename took place
            throw;
        }
    } catch (const Failure& failure) {
        WriteErrorLog(log, std::string("zUpdateHeader") + failure.what());
        throw;
    }
}
