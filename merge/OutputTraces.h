#pragma once
// A folder plan seen as the output traces it makes: each file that absorbs others without
// being absorbed itself is the root of one trace, which takes in every file joined into it
// or into a file it took in. The carrying out stages one trace at a time; the preview shows
// them.

#include <cstddef>
#include <vector>

#include "merge/MergePlan.h"

// An output trace: its root (the file that holds it afterwards) and its joins in plan order.
struct OutputTrace {
    int root = -1;
    std::vector<const PlannedJoin*> joins;
};

// One segment of an output trace, and the join that appended it (none for the root).
struct TraceSegment {
    int file;
    const PlannedJoin* join;
};

class OutputTraces {
  public:
    // The traces of the joins, over a folder of `files` files, in the order their first
    // joins were planned. The joins must outlive the view.
    OutputTraces(const std::vector<PlannedJoin>& joins, std::size_t files);

    const std::vector<OutputTrace>& traces() const { return traces_; }
    // The root of the trace a file ends in (the file itself when nothing absorbs it).
    int rootOf(int file) const;
    // The trace whose root is the file, or null when the file absorbs nothing.
    const OutputTrace* rootedAt(int file) const;

  private:
    std::vector<int> parent_;   // the file that absorbed each file, or -1
    std::vector<int> traceAt_;  // each root's trace, or -1
    std::vector<OutputTrace> traces_;
};

// The segments of a trace in the order their samples follow one another: each join appends
// the absorbed file's trace to the end of the absorbing one.
std::vector<TraceSegment> segmentsInOrder(const OutputTrace& trace);
