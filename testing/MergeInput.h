#pragma once
// How one fuzz input describes a whole merge run: the window's settings and two to four
// files. The pieces are separated by kPieceSeparator:
//
//   settings <sep> file 1 <sep> file 2 [<sep> file 3 [<sep> file 4]]
//
// The settings piece is text lines: the maximum gap as typed, the fill value as typed, a
// line starting with "m" when "Use mean value" is ticked, a placement line whose k-th
// character "s" puts file k into the sub-folder instead of the top folder, and a line of
// file names separated by ",". Lines that are missing keep the window's defaults; a name
// that is empty, holds "/" or NUL, is "." or "..", or is taken already gives way to "a.sac",
// "b.sac", ... by position. The fourth file takes the rest of the input, separators and all.
// An input without a separator is one file under the default settings, so a real SAC file
// is a seed as it stands.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kPieceSeparator = "@@FILE\n";
inline constexpr std::size_t kMaxFiles = 4;
// The top folder's one sub-folder; no file of the top folder takes its name.
inline constexpr std::string_view kSubFolderName = "sub";

struct MergeInput {
    std::string maxGap = "1800";
    std::string fill = "0";
    bool mean = false;
    struct Piece {
        std::vector<unsigned char> bytes;
        bool inSubFolder = false;
        std::string name;  // in its folder; never empty after parsing
    };
    std::vector<Piece> files;
};

MergeInput parseMergeInput(const std::uint8_t* data, std::size_t size);
std::vector<unsigned char> formatMergeInput(const MergeInput& input);
