#include "os/Replacement.h"

#include "os/Failure.h"
#include "os/File.h"
#include "os/FileSystem.h"

void takeOwnerAndPermissions(FileSystem& fs, File& replacement, const FileStatus& original,
                             const std::string& originalPath) {
    if (original.hasOwner) {
        const FileStatus got = replacement.status();
        if (got.owner != original.owner || got.group != original.group) {
            // Before the permission bits: a change of owner clears the set-user and set-group
            // bits.
            IoResult r = fs.setOwner(replacement.handle(), original.owner, original.group);
            if (!r.ok())
                throw Failure("cannot keep the owner and group of " + originalPath + " (user " +
                              std::to_string(original.owner) + ", group " +
                              std::to_string(original.group) +
                              ") for its merged trace: " + describe(r.error));
        }
    }
    replacement.setPermissions(original.permissions);
}
