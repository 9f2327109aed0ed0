// An output trace is worked out from its joins, in plan order, as the stretches of segments
// and fill that make it: gaps filled with the join's value or a mean level of the traces
// the joins make, overlaps cut back from the end, even across segments, and every segment
// named once.

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "merge/TraceAssembly.h"

namespace {

struct Segment {
    std::int64_t length;
    float depmen;
    std::vector<float> samples;  // only where a mean level needs them
};

struct Case {
    const char* what;
    std::vector<Segment> segments;  // the files 0, 1, ...
    std::vector<PlannedJoin> joins;
    std::vector<int> order;     // the segments as the joins first name them
    std::string pieces;         // "file[first,end)" or "fill*count=value", end to end
    std::vector<float> levels;  // the mean level of each join that fills with one
};

PlannedJoin join(int into, int absorbed, std::int32_t gap, float fill = 0,
                 FillRule rule = FillRule::Value) {
    PlannedJoin j;
    j.into = into;
    j.absorbed = absorbed;
    j.gapSamples = gap;
    j.fillValue = fill;
    j.rule = rule;
    return j;
}

std::string text(const std::vector<Piece>& pieces) {
    std::string out;
    for (const Piece& p : pieces) {
        if (!out.empty()) out += " ";
        if (p.source < 0)
            out += "fill*" + std::to_string(p.count) + "=" + std::to_string(int(p.fill));
        else
            out += std::to_string(p.source) + "[" + std::to_string(p.first) + "," +
                   std::to_string(p.first + p.count) + ")";
    }
    return out;
}

// Assembles the trace of file 0; the levels of its mean-level joins in plan order.
std::vector<float> assemble(const std::vector<Segment>& segments,
                            const std::vector<PlannedJoin>& joins,
                            std::unique_ptr<TraceAssembly>& out,
                            std::vector<const PlannedJoin*>& pointers) {
    pointers.clear();
    for (const PlannedJoin& j : joins) pointers.push_back(&j);
    out = std::make_unique<TraceAssembly>(0, pointers);
    for (int file : out->segments()) {
        const Segment& s = segments[static_cast<std::size_t>(file)];
        out->setSegment(file, s.length, s.depmen);
        if (out->meanLevelsNeeded()) out->samplesOf(file) = s.samples;
    }
    std::map<const PlannedJoin*, float> levels;
    out->assemble(levels);
    std::vector<float> inOrder;
    for (const PlannedJoin* j : pointers)
        if (levels.count(j)) inOrder.push_back(levels.at(j));
    return inOrder;
}

}  // namespace

TEST(TraceAssembly, JoinsMakeTheStretchesOfTheOutputTrace) {
    const FillRule mean = FillRule::MeanLevel;
    const std::vector<Case> cases = {
        {"a gap filled with the join's value",
         {{5, 0, {}}, {4, 0, {}}},
         {join(0, 1, 3, 2)},
         {0, 1},
         "0[0,5) fill*3=2 1[0,4)",
         {}},
        {"an overlap cut back from the base",
         {{5, 0, {}}, {4, 0, {}}},
         {join(0, 1, -2)},
         {0, 1},
         "0[0,3) 1[0,4)",
         {}},
        {"an overlap that reaches back over a whole segment",
         {{2, 0, {}}, {4, 0, {}}, {3, 0, {}}},
         {join(0, 1, 0), join(0, 2, -5)},
         {0, 1, 2},
         "0[0,1) 2[0,3)",
         {}},
        {"a later segment's trace made first, then appended whole",
         {{2, 0, {}}, {2, 0, {}}, {2, 0, {}}},
         {join(1, 2, 1, 7), join(0, 1, 0)},
         {0, 1, 2},
         "0[0,2) 1[0,2) fill*1=7 2[0,2)",
         {}},
        {"a mean level of a trace the joins made and of a segment",
         {{2, 1, {1, 1}}, {2, 3, {3, 3}}, {1, 10, {10}}},
         {join(0, 1, 1, 2), join(0, 2, 2, 0, mean)},
         {0, 1, 2},
         "0[0,2) fill*1=2 1[0,2) fill*2=6 2[0,1)",
         {6}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TraceAssembly> assembly;
        std::vector<const PlannedJoin*> pointers;
        const std::vector<float> levels = assemble(c.segments, c.joins, assembly, pointers);
        std::int64_t length = 0;
        for (const Piece& p : assembly->pieces()) length += p.count;
        EXPECT_EQ(assembly->segments(), c.order) << c.what;
        EXPECT_EQ(text(assembly->pieces()), c.pieces) << c.what;
        EXPECT_EQ(assembly->length(), length) << c.what;
        EXPECT_EQ(levels, c.levels) << c.what;
    }
}

TEST(TraceAssembly, SegmentCutAwayEntirelyIsNoPiece) {
    std::unique_ptr<TraceAssembly> assembly;
    std::vector<const PlannedJoin*> pointers;
    const std::vector<PlannedJoin> joins = {join(0, 1, 0), join(0, 2, -5)};
    assemble({{2, 0, {}}, {4, 0, {}}, {3, 0, {}}}, joins, assembly, pointers);
    EXPECT_TRUE(assembly->placed(0));
    EXPECT_FALSE(assembly->placed(1));
    EXPECT_TRUE(assembly->placed(2));
}

TEST(TraceAssembly, MeanLevelThatIsNoFiniteNumberNamesItsJoin) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::vector<PlannedJoin> joins = {join(0, 1, 1, 0, FillRule::MeanLevel),
                                            join(0, 2, 1, 0, FillRule::MeanLevel)};
    std::unique_ptr<TraceAssembly> assembly;
    std::vector<const PlannedJoin*> pointers;
    try {
        // The first level is that of the two headers' means; the second takes in the
        // infinite sample of the trace the first join made.
        assemble({{1, 1, {inf}}, {1, 3, {3}}, {1, 5, {5}}}, joins, assembly, pointers);
        ADD_FAILURE() << "no failure";
    } catch (const MeanLevelNotFinite& failure) {
        EXPECT_EQ(failure.join, pointers[1]);
    }
}
