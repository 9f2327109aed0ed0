#pragma once
// What the merge run knows of a folder's files, and the joins it plans on their headers
// before any sample is read. A plan is carried out one output trace at a time; a dry run
// shows it instead.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/FileTypes.h"
#include "sac/HeaderFields.h"

// The names of a folder's files, back to back in one block that every file of the folder
// shares, and the folder once, with the separator that joins it to a name.
struct FolderNames {
    std::string folder;
    std::string names;
};

// One file of the folder being merged, as discovery read it and as the planned joins leave
// it: only what planning, the checks before a join and the reports need, so that a folder
// of hundreds of thousands of files stays small. Nothing on disk changes while a plan is
// made, so what was read stays true.
struct KnownFile {
    // The run keeps them, and so does every copy of a plan's files, through FolderPlan::names.
    const FolderNames* names = nullptr;
    FileStatus status;  // what the file is, and its length: every later open must find it again
    // What the file must still hold when the plan is carried out: a digest of its header as
    // read (or as the run last wrote it), and the npts in that header.
    std::uint64_t headerDigest = 0;
    std::int64_t start = 0;  // the start time in whole seconds, once ordered
    HeaderFields header;     // as read, then with the npts the planned joins leave
    std::int32_t nptsAsRead = 0;
    std::uint32_t nameAt = 0, nameLength = 0;  // in names->names
    std::uint16_t headerBytes = 0;             // how much of the 632-byte header the file holds
    bool link : 1 = false;                     // a symbolic link: never opened, left as it is
    bool sac : 1 = false;                      // taken as a SAC file
    bool recognitionFailed : 1 = false;        // its recognition failed and was logged
    bool readWriteRefused : 1 = false;         // it will not open for reading and writing
    bool absorbed : 1 = false;                 // joined into another file by the plan
    bool joinedInPlan : 1 = false;             // took in a file in the plan not yet carried out

    // The name in its folder, through whose handle it is opened.
    std::string_view name() const {
        return names ? std::string_view(names->names).substr(nameAt, nameLength)
                     : std::string_view();
    }
    // The folder, the separator and the name.
    std::string path() const;
};

enum class FillRule : std::uint8_t {
    Value,      // the fill value is known: the typed one, or a mean level of two headers
    MeanLevel,  // the mean level of two traces that the plan itself makes
    // The fill value that an earlier mean-level join leaves (a dry run cannot tell it).
    EarlierMeanLevel,
};

// A folder of 400,000 segments plans as many joins: the small fields go last, so that a
// join takes no padding.
struct PlannedJoin {
    int into = -1;                // the absorbing file, an index into the folder's files
    int absorbed = -1;            // the file appended to it
    int pass = 1;                 // the merging pass that planned it, from 1
    std::int32_t gapSamples = 0;  // filled when positive, cut back from `into` when negative
    float fillValue = 0;          // for FillRule::Value
    std::int32_t nptsBefore = 0;  // of `into`
    std::int32_t nptsAfter = 0;
    float eAfter = 0;
    FillRule rule = FillRule::Value;
    bool meanLevel = false;  // the fill is the mean level of the two traces
};

// The joins of one folder in the order the passes planned them.
struct FolderPlan {
    std::string folder;
    const std::vector<KnownFile>* files = nullptr;
    std::vector<PlannedJoin> joins;
    std::shared_ptr<const FolderNames> names;  // of the files: whoever copies them keeps this
};

// Told of a run's progress; the headless driver prints a preview or a progress line from it.
class RunObserver {
  public:
    virtual ~RunObserver() = default;
    // A work folder's turn begins; index counts from 0.
    virtual void folderStarted(int /*index*/, int /*count*/, const std::string& /*folder*/) {}
    // The folder's SAC files are known: how many and how many bytes they hold.
    virtual void folderDiscovered(int /*files*/, std::uint64_t /*bytes*/) {}
    // Joins are about to be carried out, or, in a dry run, shown instead. A folder may hand
    // over its plan in several parts when a fill value depends on traces not yet made; a
    // folder without joins hands over an empty plan, so that its files are known too.
    virtual void planReady(const FolderPlan& /*plan*/) {}
    // The output trace `index` (from 0) of the `count` that the plan being carried out
    // makes is about to be written, into the file of its first segment, `path`.
    virtual void traceWriting(int /*index*/, int /*count*/, const std::string& /*path*/) {}
    // An output trace has been written and committed, reading its `segments` files, which
    // held `bytesRead` bytes. Traces are committed in the order traceWriting announced them.
    virtual void traceCommitted(int /*segments*/, std::uint64_t /*bytesRead*/) {}
};

struct RunOptions {
    // Plans every folder as a real run would and reports the plans, changing nothing on
    // disk: no file written, renamed, removed or created, and nothing logged.
    bool dryRun = false;
    RunObserver* observer = nullptr;
};
