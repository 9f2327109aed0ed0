/*
 * Reads a SAC file whole into memory and later replaces it with a merged trace. readHeader hands
 * back the open file that readSamples goes on reading, and zUpdateHeader takes the same file with
 * the grown header and samples. It refreshes depmax, depmin and depmen, stages a copy beside the
 * base and renames it over the base. Failures travel as Failure exceptions, and the rewrite logs
 * them before passing them on.
 */
#include "testing/ReferenceRoutines.h"

#include <cstdio>
#include <functional>

#include "os/Failure.h"
#include "os/File.h"
#include "os/FileSystem.h"
#include "os/Folder.h"
#include "os/Paths.h"
#include "sac/StagedTrace.h"

namespace {

// A range with N1 above n2 but both inside the array is not outside: the loops below then run zero
// times and the sample at N1 is the result.
bool outside(const SampleArray& x, std::int32_t N1, std::int32_t n2) {
    return N1 < 1 || n2 < 1 || static_cast<std::size_t>(N1) > x.size() ||
           static_cast<std::size_t>(n2) > x.size();
}

}  // namespace

File readHeader(FileSystem& fs, const std::string& path, SacHeaderRecord& slot) {
    File file = File::openForReadingAndWriting(fs, path);
    HeaderBytes bytes;
    file.readExactly(0, bytes.data(), bytes.size(), "the SAC header");
    slot = decodeHeader(bytes);
    return file;
}

void readSamples(File& file, const SacHeaderRecord& header, SampleArray& samples,
                 std::size_t capacity) {
    // Must come before the cast below, where a negative npts would turn into an enormous size.
    checkSampleBlock(header[sac::npts], file.status().size, [&] { return file.path(); });
    const std::size_t n = static_cast<std::size_t>(header[sac::npts]);
    // Emptying the array first means that reserve has no old samples to move; with npts 1000 and
    // capacity 5000 it ends with 1000 samples and room for 5000.
    samples.clear();
    samples.reserve(capacity > n ? capacity : n);
    samples.assign(n, 0.0f);
    readSampleBlock(file, n, samples.data());
}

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
    // In exact arithmetic ep is 0; subtracting ep * ep / N takes out the rounding error left in
    // the mean. Samples 1, 2, 3, 4 give mean 2.5, squares 5 and variance 5 / 3. N must be at least
    // 2 for a variance.
    double squares = 0, ep = 0;
    for (std::int32_t j = 1; j <= N; ++j) {
        const double s = Data[j - 1] - mean;
        ep += s;
        squares += s * s;
    }
    varians = static_cast<float>((squares - ep * ep / N) / (N - 1.0));
}

void zUpdateHeader(FileSystem& fs, const ErrorLog& log, File& fnUpdate, SacHeaderRecord& BaseHeader,
                   const SampleArray& BaseSamples) {
    const std::string& path = fnUpdate.path();
    try {
        const std::int32_t n = BaseHeader[sac::npts];
        // The caller sets npts to the joined length beforehand; nothing here derives it from the
        // samples.
        if (n < 1 || BaseSamples.size() != static_cast<std::size_t>(n))
            throw Failure("cannot rewrite " + path + ": npts is " + std::to_string(n) + " but " +
                          std::to_string(BaseSamples.size()) + " samples are held");
        BaseHeader[sac::depmax] = static_cast<float>(MaxOfArray(BaseSamples, 1, n));
        BaseHeader[sac::depmin] = static_cast<float>(MinOfArray(BaseSamples, 1, n));
        float varians = 0;
        MeanValueAndVarians(BaseSamples, n, BaseHeader[sac::depmen], varians);
        const FileStatus original = fnUpdate.status();
        Folder folder;
        const std::string folderPath = folderOfPath(path);
        if (IoResult r = Folder::open(fs, folderPath, folder); !r.ok())
            failWith("open folder", folderPath, r.error);
        const std::string name = nameOfPath(path);
        const StagedTrace staged =
            stageReplacement(folder, name, original, BaseHeader, BaseSamples);
        // Windows refuses to replace a file that is open; the base is read no further.
        fnUpdate.close();
        try {
            if (IoResult r = folder.rename(staged.name, name); !r.ok())
                failWith("replace", folder.pathOf(name) + " with " + folder.pathOf(staged.name),
                         r.error);
            folder.flush();
        } catch (const Failure&) {
            // When flush is what failed, the base already holds the merged trace.
            folder.remove(staged.name);  // gone already where the rename took place
            throw;
        }
    } catch (const Failure& failure) {
        WriteErrorLog(log, kRewriteLogPrefix + std::string(failure.what()));
        throw;
    }
}

std::string rewriteTemporaryPath(const std::string& path) {
    const std::size_t nameAt = nameStart(path);
    std::string name = path.substr(nameAt);
    const std::string suffix = ".merging";
    constexpr std::size_t kLongestName = 255;
    if (1 + name.size() + suffix.size() > kLongestName) {
        // Too long to carry in full: keep the start and make it unique by a hash of the whole.
        char hash[24];
        std::snprintf(hash, sizeof hash, "~%016llx",
                      static_cast<unsigned long long>(std::hash<std::string>{}(name)));
        // Keeps 255 - 1 - 8 - 17 = 229 bytes of the name; with the dot, the 17 characters of the
        // hash and the suffix that makes exactly 255.
        name = name.substr(0, kLongestName - 1 - suffix.size() - 17) + hash;
    }
    return path.substr(0, nameAt) + "." + name + suffix;
}
