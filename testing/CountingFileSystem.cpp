/*
 * Forwards a call first and then books its outcome under the lock, so threads wait for each other
 * for the counting and not for the I/O.
 */
#include "testing/CountingFileSystem.h"

std::uint64_t FileSystemCounts::totalCalls() const {
    std::uint64_t total = 0;
    for (std::uint64_t n : calls) total += n;
    return total;
}

IoResult CountingFileSystem::intercept(Call& call) {
    const IoResult result = forward(call);
    std::lock_guard<std::mutex> hold(mutex_);
    ++counts_.calls[static_cast<std::size_t>(call.op)];
    if (call.op == Op::Open) ++counts_.opens[static_cast<std::size_t>(call.mode)];
    if (!result.ok()) {
        ++counts_.failed[static_cast<std::size_t>(call.op)];
    } else {
        // value is taken as an amount on success alone; a failed call adds no bytes or entries.
        const auto moved = static_cast<std::uint64_t>(result.value);
        if (call.op == Op::Read) counts_.bytesRead += moved;
        if (call.op == Op::Write) counts_.bytesWritten += moved;
        if (call.op == Op::List) counts_.entriesListed += call.entries->size();
    }
    return result;
}
