/*
 * Turns the bytes of a fuzz input into the settings and files of one merge run, and writes such a
 * run back in the same layout. A separator cuts the bytes into pieces: the first holds the
 * settings as lines of text, the others one file each. Reading and writing must keep the same line
 * order and the same marks, or stored inputs would be read as other runs.
 */
#include "fuzz/MergeInput.h"

#include <algorithm>

namespace {

std::vector<std::string> lines(const std::vector<unsigned char>& text) {
    // Starting with one empty line means settings[0] exists even for empty text.
    std::vector<std::string> out(1);
    for (unsigned char ch : text) {
        if (ch == '\n')
            out.emplace_back();
        else
            out.back() += static_cast<char>(ch);
    }
    return out;
}

}  // namespace

MergeInput parseMergeInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::vector<unsigned char>> pieces(1);
    const std::uint8_t* end = data + size;
    const auto* sep = reinterpret_cast<const std::uint8_t*>(kPieceSeparator.data());
    const std::uint8_t* at = data;
    while (at != end) {
        // Once the limit is reached, the rest goes whole into the last file, further separators
        // included.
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
    // Without a separator there are no settings to read: all the bytes, even none, are one file.
    if (pieces.size() == 1) {
        input.files.push_back({std::move(pieces[0]), false});
        return input;
    }
    const std::vector<std::string> settings = lines(pieces[0]);
    input.maxGap = settings[0];
    if (settings.size() > 1) input.fill = settings[1];
    input.mean = settings.size() > 2 && !settings[2].empty() && settings[2][0] == 'm';
    const std::string placement = settings.size() > 3 ? settings[3] : "";
    // Piece 0 is the settings, so piece k takes mark k - 1; a missing mark means the top folder.
    for (std::size_t k = 1; k < pieces.size(); ++k)
        input.files.push_back(
            {std::move(pieces[k]), k - 1 < placement.size() && placement[k - 1] == 's'});
    return input;
}

std::vector<unsigned char> formatMergeInput(const MergeInput& input) {
    std::string settings =
        input.maxGap + "\n" + input.fill + "\n" + (input.mean ? "m" : "-") + "\n";
    for (const auto& file : input.files) settings += file.inSubFolder ? 's' : '.';
    std::vector<unsigned char> out(settings.begin(), settings.end());
    for (const auto& file : input.files) {
        // Nothing is escaped, so file bytes that hold the separator may be split there when read
        // back.
        out.insert(out.end(), kPieceSeparator.begin(), kPieceSeparator.end());
        out.insert(out.end(), file.bytes.begin(), file.bytes.end());
    }
    return out;
}
