/*
 * Points File1 at each folder of List3 in turn, probes every file listed there and adds the
 * recognized ones to List2, so File1 ends on the last folder visited.
 */
#include "ui/SacListing.h"

#include "merge/Discovery.h"
#include "merge/FolderListing.h"
#include "os/Paths.h"

std::string listingCaption(int files, int folders) {
    // The blank before the file count stands where a sign would; "folder" stays singular.
    return "Total  " + std::to_string(files) + " SAC files detected in " + std::to_string(folders) +
           " folder";
}

void listSacFiles(MergeControls& c, MergeServices& services) {
    c.List1.clear();
    c.List2.clear();
    const int folders = c.List3.count();
    for (int f = 0; f < folders; ++f) {
        // Setting the folder does not refresh the names; until reread they are those of the folder
        // before.
        c.File1.setFolder(c.List3.item(f));
        c.File1.reread();
        const int files = c.File1.count();
        for (int k = 0; k < files; ++k) {
            const std::string path = joinPath(c.File1.folder(), c.File1.item(k));
            if (recognizeFile(services.fs, services.clock, services.log, path,
                              ProbeAccess::Reading)) {
                c.List2.addItem(joinPath(c.File1.folder(), c.File1.item(k)));
                // Set only on a find, so when nothing is recognized Label1 keeps its earlier
                // caption.
                c.Label1.setCaption(listingCaption(c.List2.count(), c.List3.count()));
            }
        }
    }
}
