#pragma once
// A file system that passes every call to another one, records it, and fails the calls a
// test picks: a refused open, a short read, a failed or short write, a full disk, a failed
// delete, a folder that cannot be listed.

#include <functional>
#include <optional>
#include <vector>

#include "testing/ForwardingFileSystem.h"

struct Fault {
    std::errc error{};           // the call fails with this error (a fitting one when unset)
    bool shortTransfer = false;  // instead: a read finds the end, a write stops half-way
};

class FaultyFileSystem final : public ForwardingFileSystem {
  public:
    explicit FaultyFileSystem(FileSystem& real) : ForwardingFileSystem(real) {}

    // Decides for every call whether it fails; no rule means none fails.
    std::function<std::optional<Fault>(const Call&)> rule;
    // Every call so far, numbered by its place here.
    std::vector<Call> calls;

    // The calls are recorded and ruled on in order, from one thread.
    bool concurrentCalls() const override { return false; }

  protected:
    IoResult intercept(Call& call) override;
};
