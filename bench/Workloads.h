#pragma once
// The folders of segments the benchmark merges, held in memory so that every round starts
// from a fresh copy of the same bytes, and what a correct run leaves of each.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One file of a workload, as where its name and bytes lie in the workload's blocks.
struct InputFile {
    std::size_t nameAt, nameLength;
    std::size_t bytesAt, bytesLength;  // a whole SAC file
};

// The segments of one trace, as indexes into the inputs, in time order. A correct run leaves
// the trace in the file of its first segment and deletes the others; a trace of one segment
// is left as it was, byte for byte.
using TraceParts = std::vector<std::size_t>;

// The names and bytes of all the files lie back to back in two blocks, so that a workload
// of 400,000 files does not riddle the heap, in which the run's memory is measured, with as
// many small arrays of its own.
struct Workload {
    std::string name;   // "W1"
    std::string shape;  // in words, with the counts at this scale
    std::string maxGap = "1800";
    std::vector<InputFile> inputs;
    std::vector<TraceParts> traces;

    void add(const std::string& fileName, const std::vector<unsigned char>& bytes);
    std::string nameOf(std::size_t file) const {
        const InputFile& input = inputs[file];
        return names_.substr(input.nameAt, input.nameLength);
    }
    std::span<const unsigned char> bytesOf(std::size_t file) const {
        const InputFile& input = inputs[file];
        return {bytes_.data() + input.bytesAt, input.bytesLength};
    }

    std::uint64_t inputBytes() const;
    // The size of the largest file a correct run leaves.
    std::uint64_t largestOutputBytes() const;
    bool merges() const { return traces.size() < inputs.size(); }

  private:
    std::string names_;
    std::vector<unsigned char> bytes_;
};

// Every workload name the benchmark knows, in the order it runs them, and those it runs
// when none are named: all but W5, whose copies alone take minutes to write.
const std::vector<std::string>& workloadNames();
const std::vector<std::string>& defaultWorkloadNames();

// count shrunk by scale, but never below 2.
int scaledCount(int count, double scale);

// The workload of that name; scale (0 < scale <= 1) shrinks the number of segments (at least
// two of each kind are kept), not their length.
Workload makeWorkload(const std::string& name, double scale);

// Event files of one trace, an hour apart, each of the given number of samples: nothing
// merges. W2 and W4 are of this shape, and so is the scaling series.
Workload eventFiles(const std::string& name, int files, int samplesEach);

// Writes the workload into the folder (which exists and is empty), each file with one write.
void writeWorkload(const Workload& workload, const std::string& folder);

// Reads every file of the folder once, so that a timed run finds them in the page cache.
void warmPageCache(const std::string& folder);

// Empty when the folder holds exactly what a correct run leaves: one file per trace, under
// the name of its first segment, holding the header of that segment with npts and e of the
// joined trace, followed by the samples of every segment in order; nothing else. Otherwise
// what is wrong.
std::string checkResult(const Workload& workload, const std::string& folder);
