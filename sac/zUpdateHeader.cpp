#include "sac/zUpdateHeader.h"

#include <cstdio>
#include <functional>
#include <thread>

#include "os/Failure.h"
#include "os/File.h"
#include "os/FileSystem.h"
#include "os/Paths.h"
#include "os/Replacement.h"
#include "sac/TraceFile.h"

namespace {

bool outside(const SampleArray& x, std::int32_t N1, std::int32_t n2) {
    return N1 < 1 || n2 < 1 || static_cast<std::size_t>(N1) > x.size() ||
           static_cast<std::size_t>(n2) > x.size();
}

// Makes the rename that replaced the base durable before anything is deleted.
void flushFolder(FileSystem& fs, const std::string& folder) {
    if (IoResult r = fs.flushFolder(folder); !r.ok()) failWith("flush folder", folder, r.error);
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

std::string replacementTarget(FileSystem& fs, const std::string& path) {
    std::string target;
    if (IoResult r = fs.resolveLinks(path, target); !r.ok())
        failWith("follow the links of", path, r.error);
    return target;
}

std::string stageReplacement(FileSystem& fs, const std::string& target, const FileStatus& original,
                             SacHeaderRecord& header, const SampleArray& samples,
                             StageOptions options) {
    const std::string temporary = rewriteTemporaryPath(target);
    bool created = false;
    try {
        File out = File::createForWriting(fs, temporary);
        created = true;
        // Before any sample is written: an owner that cannot be kept stops the rewrite first.
        takeOwnerAndPermissions(fs, out, original, target);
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
        const bool flush = options.flush;
        if (flush) out.flush();
        out.close();
        verifyTrace(fs, temporary, header, samples);
    } catch (...) {
        if (created) fs.remove(temporary);
        throw;
    }
    return temporary;
}

void commitReplacement(FileSystem& fs, const std::string& temporary, const std::string& target) {
    if (IoResult r = fs.replace(temporary, target); !r.ok())
        failWith("replace", target + " with " + temporary, r.error);
    flushFolder(fs, folderOf(target));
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
        const std::string target = replacementTarget(fs, path);
        const std::string temporary =
            stageReplacement(fs, target, original, BaseHeader, BaseSamples);
        // Windows refuses to replace a file that is open; the base is read no further.
        fnUpdate.close();
        try {
            commitReplacement(fs, temporary, target);
        } catch (const Failure&) {
            fs.remove(temporary);  // gone already where the rename took place
            throw;
        }
    } catch (const Failure& failure) {
        WriteErrorLog(log, std::string("zUpdateHeader") + failure.what());
        throw;
    }
}
