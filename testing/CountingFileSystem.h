#pragma once
// A file system that passes every call to another one and counts what the merge run asks
// of it: calls by kind (opens also by what they open for), the calls that failed, bytes read
// and written, and folder entries listed. The benchmark reads these to tell I/O volume from call
// overhead.

#include <array>
#include <cstdint>
#include <mutex>

#include "testing/ForwardingFileSystem.h"

struct FileSystemCounts {
    std::array<std::uint64_t, kOps> calls{};
    std::array<std::uint64_t, kOpenModes> opens{};  // the opens by their mode
    std::array<std::uint64_t, kOps> failed{};       // of calls, those that reported an error
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;
    std::uint64_t entriesListed = 0;

    std::uint64_t operator[](Op op) const { return calls[static_cast<std::size_t>(op)]; }
    std::uint64_t operator[](OpenMode mode) const { return opens[static_cast<std::size_t>(mode)]; }
    std::uint64_t failures(Op op) const { return failed[static_cast<std::size_t>(op)]; }
    std::uint64_t totalCalls() const;
    bool operator==(const FileSystemCounts&) const = default;
};

// Counts under a lock, so the run may call it from several threads as it would the real
// one.
class CountingFileSystem final : public ForwardingFileSystem {
  public:
    explicit CountingFileSystem(FileSystem& real) : ForwardingFileSystem(real) {}
    FileSystemCounts counts() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return counts_;
    }
    void reset() {
        std::lock_guard<std::mutex> hold(mutex_);
        counts_ = {};
    }

  protected:
    IoResult intercept(Call& call) override;

  private:
    mutable std::mutex mutex_;
    FileSystemCounts counts_;
};
