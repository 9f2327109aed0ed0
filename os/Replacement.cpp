#include "os/Replacement.h"

#include "os/Failure.h"
#include "os/File.h"
#include "os/FileSystem.h"

void takeOwnerAndPermissions(FileSystem& fs, File& replacement, const FileStatus& original,
                             const std::string& originalPath, const FileStatus& created) {
    if (original.hasOwner) {
        if (created.owner != original.owner || created.group != original.group) {
            // Before the permission bits: a change of owner clears the set-user and set-group
            // bits.
            IoResult r = fs.setOwner(replacement.handle(), original.owner, original.group);
            if (!r.ok())
                throw Failure("cannot keep the owner and group of " + originalPath + " (" +
                              fs.ownerAndGroupName(original.owner, original.group) +
                              ") for its merged trace: " + describe(r.error));
        }
        if (created.accessList != original.accessList) {
            const IoResult r = fs.setAccessList(replacement.handle(), original.accessList);
            const std::string failure =
                "cannot keep the access list of " + originalPath + " for its merged trace: ";
            if (!r.ok()) throw Failure(failure + describe(r.error));
            // The system may work a list out anew as it sets it: only the very list will do.
            if (replacement.status().accessList != original.accessList)
                throw Failure(failure + "the system gave it another");
        }
    }
    // A change of owner clears only the set-user and set-group bits, which a file created
    // with none never had.
    if (created.permissions != original.permissions)
        replacement.setPermissions(original.permissions);
}
