#pragma once
// Watches a merge run on a MemoryFileSystem and checks, at the moment each appended
// segment's file is about to be deleted, that nothing of it or of its base is lost: the
// base, just replaced through a temporary file, holds the base's old samples (cut back only
// where the candidate overlaps them), then uniform fill samples, then every sample of the
// file being deleted; and its header differs from the old one only in npts, e, depmin,
// depmax and depmen. A deletion that no rewrite of a base in the same folder came before
// is a fault.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/MemoryFileSystem.h"

class JoinAudit {
  public:
    // fill: the value every fill sample must hold; empty when the fill is the pair's mean
    // level, which the audit then takes from the two headers.
    JoinAudit(MemoryFileSystem& fs, std::optional<float> fill);
    ~JoinAudit();
    JoinAudit(const JoinAudit&) = delete;
    JoinAudit& operator=(const JoinAudit&) = delete;

    int joins() const { return joins_; }

  private:
    struct Rewrite {
        std::string base;
        std::vector<unsigned char> before;  // the base's file just before it was replaced
    };
    void replaced(const std::string& from, const std::string& to);
    void deleting(const std::string& path);

    MemoryFileSystem& fs_;
    std::optional<float> fill_;
    std::optional<Rewrite> pending_;
    int joins_ = 0;
};
