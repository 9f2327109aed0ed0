/*
 * Each file of the trace is a node whose piece list starts as its whole segment. A join trims or
 * pads the absorbing node's list and appends the absorbed one's, so the root's list ends as the
 * whole trace. Every segment must be set before assemble runs, and its samples filled in where
 * mean levels are needed.
 */
#include "merge/TraceAssembly.h"

#include "merge/MergeArithmetic.h"
#include "os/Failure.h"

namespace {

// Pieces of 100 and 50 samples cut to 120 become 100 and 20; cut to 100, the second is dropped.
void keepFirst(std::vector<Piece>& pieces, std::int64_t kept) {
    std::int64_t total = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (total + pieces[k].count >= kept) {
            pieces[k].count = kept - total;
            pieces.resize(pieces[k].count > 0 ? k + 1 : k);
            return;
        }
        total += pieces[k].count;
    }
}

}  // namespace

TraceAssembly::TraceAssembly(int root, const std::vector<const PlannedJoin*>& joins)
    : root_(root), joins_(joins) {
    order_.reserve(2 * joins.size() + 1);
    auto add = [&](int file) {
        if (nodes_.try_emplace(file).second) order_.push_back(file);
    };
    add(root);
    for (const PlannedJoin* join : joins) {
        meansNeeded_ |= join->rule == FillRule::MeanLevel;
        add(join->into);
        add(join->absorbed);
    }
}

void TraceAssembly::setSegment(int file, std::int64_t length, float depmen) {
    Node& node = nodes_.at(file);
    node.length = length;
    node.pieces = {{file, 0, length, 0}};
    node.depmen = depmen;
}

// Fill is added sample by sample too, since count times fill could round differently.
double TraceAssembly::sequentialSum(const std::vector<Piece>& pieces) const {
    double sum = 0;
    for (const Piece& piece : pieces) {
        if (piece.source < 0) {
            for (std::int64_t k = 0; k < piece.count; ++k) sum += piece.fill;
        } else {
            const float* x = samplesAt(piece);
            for (std::int64_t k = 0; k < piece.count; ++k) sum += x[k];
        }
    }
    return sum;
}

// The header's depmen serves until a join changes the node; after that the mean is summed afresh
// from its pieces.
float TraceAssembly::currentMean(Node& node) const {
    if (!node.depmenCurrent) {
        node.depmen =
            static_cast<float>(sequentialSum(node.pieces) / static_cast<double>(node.length));
        node.depmenCurrent = true;
    }
    return node.depmen;
}

void TraceAssembly::assemble(std::map<const PlannedJoin*, float>& meanLevels) {
    for (const PlannedJoin* join : joins_) {
        Node& into = nodes_.at(join->into);
        Node& absorbed = nodes_.at(join->absorbed);
        float fill = join->fillValue;
        if (join->rule == FillRule::MeanLevel) {
            const double level = (double(currentMean(absorbed)) + double(currentMean(into))) / 2;
            try {
                fill = finiteFloat(level, "a mean level");
            } catch (const Failure&) {
                throw MeanLevelNotFinite{join, level};
            }
            meanLevels[join] = fill;
        }
        // A negative gap is an overlap, cut from the absorbing trace's end: 100 samples, gap -10
        // and 50 absorbed give 90 + 50 = 140; gap 10 gives 160.
        const std::int64_t kept = into.length + join->gapSamples;
        if (join->gapSamples < 0)
            keepFirst(into.pieces, kept);
        else if (join->gapSamples > 0)
            into.pieces.push_back({-1, 0, join->gapSamples, fill});
        into.pieces.insert(into.pieces.end(), absorbed.pieces.begin(), absorbed.pieces.end());
        into.length = kept + absorbed.length;
        into.depmenCurrent = false;
        // Only pieces moved; the samples stay in their own segment's node, where samplesAt looks
        // them up.
        absorbed.pieces.clear();
    }
}

bool TraceAssembly::placed(int file) const {
    for (const Piece& piece : pieces())
        if (piece.source == file) return true;
    return false;
}

void TraceAssembly::releaseSamples() {
    for (auto& [file, node] : nodes_) SampleArray().swap(node.samples);
}
