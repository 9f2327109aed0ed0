#pragma once
// Where the window writes its error log "Zerror.txt".

#include <string>

// The folder of the error log for a window whose program lies in programFolder: that folder
// itself, except for an installed window. A window is installed when its folder is the bin
// folder of a prefix that also holds its menu entry, share/applications/sacmerge.desktop (as
// /usr/bin and /usr/share do once the package is installed): the folder of installed programs
// is shared by every user and written by none, so an installed window writes to the user's
// data folder for it, $XDG_DATA_HOME/sacmerge (by default ~/.local/share/sacmerge), made
// here when it is missing.
std::string errorLogFolder(const std::string& programFolder);
