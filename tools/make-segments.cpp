// Writes a folder of example segments to try a merge run on:
//   make-segments FOLDER
// Two stations, each cut into contiguous segments, one trace with a short gap that is
// filled and one with a gap longer than the default maximum, and a sub-folder of its own.

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "os/Paths.h"
#include "os/ProgramArguments.h"
#include "tools/SegmentWriter.h"

namespace {

const char* const kUsage = "usage: make-segments FOLDER\n";
const char* const kHelp =
    "\n"
    "Writes example SAC segments to FOLDER (made when missing) to try a merge run on:\n"
    "ALPHA, six contiguous segments that join into one file; BRAVO, four segments with a\n"
    "30 s gap that a run fills; CHARLIE, four segments with a gap of an hour, longer than\n"
    "the default maximum, so two files stay; and in FOLDER/second-day, DELTA, three\n"
    "contiguous segments. Files of the same names in FOLDER are overwritten.\n";

void writeTrace(const std::string& folder, const std::string& station, int segments,
                int samplesEach, long long pauseSeconds, int pauseAfter) {
    SegmentSpec spec;
    spec.station = station;
    spec.year = 2024;
    spec.jday = 100;
    spec.hour = 6;
    spec.delta = 0.01f;
    int phase = 0;
    for (int s = 0; s < segments; ++s) {
        spec.samples.resize(samplesEach);
        for (int k = 0; k < samplesEach; ++k, ++phase)
            spec.samples[k] = static_cast<float>(std::sin(phase * 0.05) * 1000.0);
        // The fields have fixed widths, so the name's tail fits whatever the folder's length.
        char tail[64];
        std::snprintf(tail, sizeof tail, ".BHZ.%04d.%03d.%02d%02d%02d.sac", spec.year, spec.jday,
                      spec.hour, spec.minute, spec.second);
        writeSegment(folder + "/" + station + tail, spec);
        advanceStart(spec, samplesEach / 100);
        if (s == pauseAfter) advanceStart(spec, pauseSeconds);
    }
}

void writeExamples(const std::string& folder) {
    const std::string second = folder + "/second-day";
    std::error_code ec;
    std::filesystem::create_directories(pathFromUtf8(second), ec);
    if (ec) throw std::runtime_error("cannot create the folder " + second + ": " + ec.message());
    writeTrace(folder, "ALPHA", 6, 6000, 0, -1);      // contiguous: one file
    writeTrace(folder, "BRAVO", 4, 6000, 30, 1);      // 30 s gap, filled: one file
    writeTrace(folder, "CHARLIE", 4, 6000, 3600, 1);  // gap above 1800 s: two files
    writeTrace(second, "DELTA", 3, 3000, 0, -1);
    const std::string notePath = folder + "/README.txt";
    std::ofstream note(pathFromUtf8(notePath), std::ios::binary | std::ios::trunc);
    note << "Example segments; not SAC, so left alone by a merge run.\n";
    if (!note.flush()) throw std::runtime_error("cannot write " + notePath);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = programArguments(argc, argv);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    // A folder whose name starts with "-" is given as ./-name, so that no mistyped option
    // becomes a folder.
    if (arguments.size() != 1 || arguments[0].empty() || arguments[0][0] == '-') {
        std::fputs(kUsage, stderr);
        std::fputs("Try make-segments --help for more.\n", stderr);
        return 2;
    }
    const std::string& folder = arguments[0];
    try {
        writeExamples(folder);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "make-segments: %s\n", failure.what());
        return 1;
    }
    std::printf("wrote example segments to %s\n", folder.c_str());
    return 0;
}
