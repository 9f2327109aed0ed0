/*
 * Groups planned joins into trees by following each absorbed file up to the one that nothing
 * absorbs, then flattens a tree into sample order. The traces point at the caller's joins and do
 * not copy them.
 */
#include "merge/OutputTraces.h"

#include <map>

OutputTraces::OutputTraces(const std::vector<PlannedJoin>& joins, std::size_t files)
    : parent_(files, -1), traceAt_(files, -1) {
    // All parents are set before any root is sought, since an absorbing file may itself be
    // absorbed later: with 2 into 1, then 1 into 0, both joins belong to root 0.
    for (const PlannedJoin& join : joins)
        parent_[static_cast<std::size_t>(join.absorbed)] = join.into;
    for (const PlannedJoin& join : joins) {
        const auto root = static_cast<std::size_t>(rootOf(join.into));
        if (traceAt_[root] < 0) {
            traceAt_[root] = static_cast<int>(traces_.size());
            traces_.push_back({static_cast<int>(root), {}});
        }
        traces_[static_cast<std::size_t>(traceAt_[root])].joins.push_back(&join);
    }
}

int OutputTraces::rootOf(int file) const {
    while (parent_[static_cast<std::size_t>(file)] >= 0)
        file = parent_[static_cast<std::size_t>(file)];
    return file;
}

const OutputTrace* OutputTraces::rootedAt(int file) const {
    const int trace = traceAt_[static_cast<std::size_t>(file)];
    return trace < 0 ? nullptr : &traces_[static_cast<std::size_t>(trace)];
}

std::vector<TraceSegment> segmentsInOrder(const OutputTrace& trace) {
    std::map<int, std::vector<const PlannedJoin*>> joinsInto;
    for (const PlannedJoin* join : trace.joins) joinsInto[join->into].push_back(join);
    std::vector<TraceSegment> segments;
    // Depth first, each file's joins in plan order; a stack, as a chain may be long.
    std::vector<TraceSegment> stack{{trace.root, nullptr}};
    while (!stack.empty()) {
        const TraceSegment segment = stack.back();
        stack.pop_back();
        segments.push_back(segment);
        // Pushed in reverse so that the earliest join is popped first: 2 into 1, 1 into 0 and 3
        // into 0 give 0, 1, 2, 3.
        if (auto found = joinsInto.find(segment.file); found != joinsInto.end())
            for (auto join = found->second.rbegin(); join != found->second.rend(); ++join)
                stack.push_back({(*join)->absorbed, *join});
    }
    return segments;
}
