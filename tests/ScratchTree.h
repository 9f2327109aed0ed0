#pragma once
// A scratch tree of several folders of segments (contiguous, with gaps, overlapping, several
// traces, one gap too long to fill) whose every sample value is a function of its time, so
// that after any run, disturbed or not, it can be checked that every input sample is still
// on disk at its time.

#include <map>
#include <set>
#include <string>
#include <vector>

// Writes the tree under root (which must exist and be empty).
void writeScratchTree(const std::string& root);

// The folders a merge of root handles: root and its direct sub-folders.
std::vector<std::string> scratchTreeFolders(const std::string& root);

// The fill value the tree's runs use; no input sample has it.
inline const char* kScratchFill = "-1";

// Problems found in the tree: a SAC file whose length is not 632 + 4 * npts, a temporary
// file left behind (when temporariesAllowed is false; a folder's lock file is no temporary
// file), or an input sample missing at its time.
std::vector<std::string> checkScratchTree(const std::string& root, bool temporariesAllowed);

// Every file under root (relative path, "/" between its parts) with its bytes.
std::map<std::string, std::vector<unsigned char>> snapshotTree(const std::string& root);
