/*
 * Turns one fuzz input into the settings and files of a merge run, and writes such a run back out
 * as bytes. Parsing cuts the input at the separators, reads the first piece as lines of settings
 * and takes the others as file bytes; names come last, because whether one is taken depends on the
 * folder its file was placed in. Formatting lays the parts out in the same order and escapes
 * nothing.
 */
#include "testing/MergeInput.h"

#include <algorithm>
#include <set>
#include <utility>

#include "os/Paths.h"

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    // Starting with one empty part keeps out.back() valid and the result never empty: "" gives one
    // empty part, "a,,b" gives three.
    std::vector<std::string> out(1);
    for (char ch : text) {
        if (ch == separator)
            out.emplace_back();
        else
            out.back() += ch;
    }
    return out;
}

std::string defaultName(std::size_t k) {
    return std::string(1, static_cast<char>('a' + k)) + ".sac";
}

// Gives every file a usable name, unique in its folder.
void nameFiles(MergeInput& input, const std::vector<std::string>& wanted) {
    std::set<std::pair<bool, std::string>> taken = {{false, std::string(kSubFolderName)}};
    for (std::size_t k = 0; k < input.files.size(); ++k) {
        auto& file = input.files[k];
        std::string name = k < wanted.size() ? wanted[k] : "";
        // The explicit length 2 keeps the NUL in the search set; a plain literal would end before
        // it.
        const bool usable = !name.empty() && name != "." && name != ".." &&
                            name.find_first_of(std::string("/\0", 2)) == std::string::npos &&
                            name.find_first_of(kPathSeparators) == std::string::npos &&
                            !taken.count({file.inSubFolder, name});
        // A default can be taken as well: with "b.sac" and "" wanted in one folder, the second
        // file falls back to "b.sac" and becomes "_b.sac".
        if (!usable) name = defaultName(k);
        while (taken.count({file.inSubFolder, name})) name = "_" + name;
        taken.insert({file.inSubFolder, name});
        file.name = name;
    }
}

}  // namespace

MergeInput parseMergeInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::vector<unsigned char>> pieces(1);
    const std::uint8_t* end = data + size;
    const auto* sep = reinterpret_cast<const std::uint8_t*>(kPieceSeparator.data());
    const std::uint8_t* at = data;
    while (at != end) {
        // Five pieces are the most, the settings and four files. A separator at the very end
        // leaves an empty last piece.
        if (pieces.size() < kMaxFiles + 1) {
            const std::uint8_t* next = std::search(at, end, sep, sep + kPieceSeparator.size());
            pieces.back().insert(pieces.back().end(), at, next);
            if (next == end) break;
            at = next + kPieceSeparator.size();
            pieces.emplace_back();
        } else {
            pieces.back().insert(pieces.back().end(), at, end);
            break;
        }
    }
    MergeInput input;
    if (pieces.size() == 1) {
        input.files.push_back({std::move(pieces[0]), false, defaultName(0)});
        return input;
    }
    const std::vector<std::string> settings =
        split(std::string(pieces[0].begin(), pieces[0].end()), '\n');
    // split returns at least one line, so the gap is replaced even by empty text.
    input.maxGap = settings[0];
    if (settings.size() > 1) input.fill = settings[1];
    input.mean = settings.size() > 2 && !settings[2].empty() && settings[2][0] == 'm';
    const std::string placement = settings.size() > 3 ? settings[3] : "";
    // Piece 0 holds the settings, so piece k has placement character k - 1.
    for (std::size_t k = 1; k < pieces.size(); ++k)
        input.files.push_back(
            {std::move(pieces[k]), k - 1 < placement.size() && placement[k - 1] == 's', ""});
    nameFiles(input, settings.size() > 4 ? split(settings[4], ',') : std::vector<std::string>{});
    return input;
}

std::vector<unsigned char> formatMergeInput(const MergeInput& input) {
    std::string settings =
        input.maxGap + "\n" + input.fill + "\n" + (input.mean ? "m" : "-") + "\n";
    for (const auto& file : input.files) settings += file.inSubFolder ? 's' : '.';
    settings += '\n';
    for (std::size_t k = 0; k < input.files.size(); ++k)
        settings += (k ? "," : "") + input.files[k].name;
    std::vector<unsigned char> out(settings.begin(), settings.end());
    for (const auto& file : input.files) {
        out.insert(out.end(), kPieceSeparator.begin(), kPieceSeparator.end());
        out.insert(out.end(), file.bytes.begin(), file.bytes.end());
    }
    return out;
}
