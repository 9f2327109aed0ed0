#pragma once
// "List SAC Files": every SAC file of the work folders in List3, one level deep as List3
// holds them, into List2, with a running count in Label1. It changes no file and does not
// yield to the window.

#include <string>

#include "merge/Controls.h"
#include "merge/MergeRun.h"

// Throws a Failure when a work folder cannot be listed; what was found until then stays.
void listSacFiles(MergeControls& c, MergeServices& services);

// "Total  12 SAC files detected in 3 folder"
std::string listingCaption(int files, int folders);
