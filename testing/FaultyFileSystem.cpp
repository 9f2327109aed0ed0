#include "testing/FaultyFileSystem.h"

namespace {

// The error a call of this kind fails with when the fault names none.
std::errc fittingError(Op op) {
    switch (op) {
        case Op::Open:
        case Op::Remove:
        case Op::Replace:
        case Op::ResolveLinks:
            return std::errc::permission_denied;
        case Op::Write:
            return std::errc::no_space_on_device;
        case Op::SetPermissions:
        case Op::SetOwner:
        case Op::SetAccessList:
            return std::errc::operation_not_permitted;
        case Op::Lock:
            return std::errc::resource_unavailable_try_again;
        case Op::List:
            return std::errc::no_such_file_or_directory;
        default:
            return std::errc::io_error;
    }
}

}  // namespace

IoResult FaultyFileSystem::intercept(Call& call) {
    call.index = static_cast<int>(calls.size());
    calls.push_back(call);
    // A close that fails has still closed the file.
    const IoResult closed = call.op == Op::Close ? forward(call) : IoResult::done();
    const std::optional<Fault> fault = rule ? rule(call) : std::nullopt;
    if (!fault) return call.op == Op::Close ? closed : forward(call);
    if (fault->shortTransfer) {
        // A read finds the end of the file here; a write stops half-way on a full disk.
        if (call.op == Op::Read) return IoResult::done(0);
        if (call.op == Op::Write && call.count > 1) {
            call.count /= 2;
            forward(call);
            return IoResult::failed(std::errc::no_space_on_device);
        }
    }
    return IoResult::failed(fault->error != std::errc{} ? fault->error : fittingError(call.op));
}
