#pragma once
// The folders of segments the benchmark merges, and what a correct run leaves in each.

#include <string>
#include <vector>

// What a completed run leaves: this many SAC files, each holding this many samples.
struct ExpectedResult {
    int files = 0;
    int samplesEach = 0;
};

struct BenchCase {
    std::string name;
    std::string description;  // with the counts at this scale
    std::string maxGap;       // the text of the maximum-gap box
    int segments = 0;         // files written into the folder
    // Writes the folder's segments (the folder exists and is empty) and says what a run
    // must leave.
    ExpectedResult (*generate)(const std::string& folder, double scale);
};

// The three cases; scale (0 < scale <= 1) shrinks the number of segments, not their length.
std::vector<BenchCase> benchCases(double scale);
