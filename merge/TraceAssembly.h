#pragma once
// One output trace worked out from the joins that make it, before any sample of it is
// placed: the stretches (pieces) of segments and of fill it consists of, end to end, and the
// mean levels its joins fill with. The joins are replayed in plan order on pieces, so every
// segment is read once, whatever the order of the joins. Nothing here reads or writes a
// file.

#include <cstdint>
#include <map>
#include <vector>

#include "merge/MergePlan.h"
#include "sac/sacHeader.h"

// One stretch of an output trace: `count` samples of a segment from its sample `first`
// (counted from 0), or `count` samples of fill.
struct Piece {
    int source;  // the segment's file, or -1 for fill
    std::int64_t first, count;
    float fill;
};

// A mean level that is not a finite number: the join, and the level its two traces give.
struct MeanLevelNotFinite {
    const PlannedJoin* join;
    double level;
};

class TraceAssembly {
  public:
    // The trace of `root` by its joins, in plan order.
    TraceAssembly(int root, const std::vector<const PlannedJoin*>& joins);

    // The segments of the trace, each once, in the order the joins first name them: the
    // root, then each join's absorbing and absorbed file.
    const std::vector<int>& segments() const { return order_; }
    // Whether a join fills with the mean level of traces the joins make, which needs the
    // segments' samples.
    bool meanLevelsNeeded() const { return meansNeeded_; }

    // A segment's sample count and the depmen in its header.
    void setSegment(int file, std::int64_t length, float depmen);
    // Where a segment's samples are put when mean levels are needed.
    SampleArray& samplesOf(int file) { return nodes_.at(file).samples; }

    // Replays the joins; the mean levels of the joins that fill with one are added to
    // meanLevels. Throws MeanLevelNotFinite at the first level that is not a finite float.
    void assemble(std::map<const PlannedJoin*, float>& meanLevels);

    // After assemble: the pieces of the whole trace, end to end, and its length.
    const std::vector<Piece>& pieces() const { return nodes_.at(root_).pieces; }
    std::int64_t length() const { return nodes_.at(root_).length; }
    // The samples of a segment's piece, when mean levels are needed.
    const float* samplesAt(const Piece& piece) const {
        return nodes_.at(piece.source).samples.data() + piece.first;
    }
    // Whether the segment is a piece of the whole trace: one an overlap cut away entirely
    // is none.
    bool placed(int file) const;
    // Calls f(file) for every segment that is no piece of the whole trace, in file order.
    template <typename F>
    void forEachUnplaced(const F& f) const {
        for (const auto& entry : nodes_)
            if (!placed(entry.first)) f(entry.first);
    }

    // The samples of every segment let go.
    void releaseSamples();

  private:
    struct Node {
        SampleArray samples;
        std::vector<Piece> pieces;
        std::int64_t length = 0;
        float depmen = 0;
        bool depmenCurrent = true;
    };
    double sequentialSum(const std::vector<Piece>& pieces) const;
    float currentMean(Node& node) const;

    int root_;
    const std::vector<const PlannedJoin*>& joins_;
    std::map<int, Node> nodes_;
    std::vector<int> order_;
    bool meansNeeded_ = false;
};
