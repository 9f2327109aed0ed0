#include "sac/zUpdateHeader.h"

#include <cstdio>
#include <functional>

#include "os/Failure.h"
#include "sac/TraceFile.h"

using sacHeader::BaseHeader;
using sacHeader::BaseSamples;

namespace {

bool outside(const SampleArray& x, std::int32_t N1, std::int32_t n2) {
    return N1 < 1 || n2 < 1 || static_cast<std::size_t>(N1) > x.size() ||
           static_cast<std::size_t>(n2) > x.size();
}

std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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
    auto slash = path.find_last_of('/');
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

void zUpdateHeader(FileSystem& fs, const ErrorLog& log, File& fnUpdate) {
    const std::string& path = fnUpdate.path();
    const std::string temporary = rewriteTemporaryPath(path);
    bool created = false;
    try {
        const std::int32_t n = BaseHeader[sac::npts];
        if (n < 1 || BaseSamples.size() != static_cast<std::size_t>(n))
            throw Failure("cannot rewrite " + path + ": npts is " + std::to_string(n) + " but " +
                          std::to_string(BaseSamples.size()) + " samples are held");
        BaseHeader[sac::depmax] = static_cast<float>(MaxOfArray(BaseSamples, 1, n));
        BaseHeader[sac::depmin] = static_cast<float>(MinOfArray(BaseSamples, 1, n));
        float varians = 0;
        MeanValueAndVarians(BaseSamples, n, BaseHeader[sac::depmen], varians);

        const unsigned mode = fnUpdate.status().permissions;
        File out = File::createForWriting(fs, temporary);
        created = true;
        writeTrace(out, BaseHeader, BaseSamples);
        out.setPermissions(mode);
        out.flush();
        out.close();
        if (IoResult r = fs.replace(temporary, path); !r.ok())
            failWith("replace", path + " with " + temporary, r.error);
        created = false;
        flushFolder(fs, folderOf(path));
    } catch (const Failure& failure) {
        if (created) fs.remove(temporary);
        WriteErrorLog(log, std::string("zUpdateHeader") + failure.what());
        throw;
    }
}
