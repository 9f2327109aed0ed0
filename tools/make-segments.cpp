// Writes a folder of example segments to try a merge run on:
//   make-segments FOLDER
// Two stations, each cut into contiguous segments, one trace with a short gap that is
// filled and one with a gap longer than the default maximum, and a sub-folder of its own.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/SegmentWriter.h"

namespace {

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
        char name[128];
        std::snprintf(name, sizeof name, "%s/%s.BHZ.%04d.%03d.%02d%02d%02d.sac", folder.c_str(),
                      station.c_str(), spec.year, spec.jday, spec.hour, spec.minute, spec.second);
        writeSegment(name, spec);
        advanceStart(spec, samplesEach / 100);
        if (s == pauseAfter) advanceStart(spec, pauseSeconds);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make-segments FOLDER\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    std::filesystem::create_directories(folder + "/second-day");
    writeTrace(folder, "ALPHA", 6, 6000, 0, -1);      // contiguous: one file
    writeTrace(folder, "BRAVO", 4, 6000, 30, 1);      // 30 s gap, filled: one file
    writeTrace(folder, "CHARLIE", 4, 6000, 3600, 1);  // gap above 1800 s: two files
    writeTrace(folder + "/second-day", "DELTA", 3, 3000, 0, -1);
    std::FILE* note = std::fopen((folder + "/README.txt").c_str(), "w");
    if (note) {
        std::fputs("Example segments; not SAC, so left alone by a merge run.\n", note);
        std::fclose(note);
    }
    std::printf("wrote example segments to %s\n", folder.c_str());
    return 0;
}
