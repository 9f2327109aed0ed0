/*
 * Both listings go through one helper that reads the folder, keeps one kind of entry and sorts the
 * names, so they can differ only in the kind. The escaping for display is separate: it walks the
 * text once, copying or escaping at each step and moving on by the bytes it used.
 */
#include "merge/FolderListing.h"

#include <algorithm>

#include "merge/NameOrder.h"
#include "os/Failure.h"
#include "os/FileSystem.h"
#include "os/Paths.h"

namespace {

std::vector<std::string> listKind(FileSystem& fs, const std::string& folder, EntryKind kind) {
    std::vector<FolderEntry> entries;
    if (IoResult r = fs.listFolder(folder, entries); !r.ok())
        failWith("list folder", folder, r.error);
    std::vector<std::string> names;
    names.reserve(entries.size());  // grown step by step, a long listing leaves holes behind
    for (FolderEntry& entry : entries)
        if (entry.kind == kind && !entry.hidden && !entry.name.empty() && entry.name[0] != '.')
            names.push_back(std::move(entry.name));
    std::sort(names.begin(), names.end(), nameLess);
    return names;
}

}  // namespace

std::vector<std::string> listFolderFiles(FileSystem& fs, const std::string& folder) {
    return listKind(fs, folder, EntryKind::File);
}

std::vector<std::string> listSubFolders(FileSystem& fs, const std::string& folder) {
    return listKind(fs, folder, EntryKind::Folder);
}

std::string shownName(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    auto escape = [&](unsigned char byte) {
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 15];
    };
    for (std::size_t k = 0; k < text.size();) {
        const auto lead = static_cast<unsigned char>(text[k]);
        if (lead == '\t' || lead == '\n' || lead == '\r') {
            out += lead == '\t' ? "\\t" : lead == '\n' ? "\\n" : "\\r";
            ++k;
            continue;
        }
        if (lead < 0x20 || lead == 0x7f) {
            escape(lead);
            ++k;
            continue;
        }
        if (lead < 0x80) {
            out += text[k++];
            continue;
        }
        // A UTF-8 sequence passes whole, unless it is malformed or a C1 control.
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        // The length test comes first, so a sequence cut off by the end of the text is never read
        // past it.
        bool whole = length > 0 && lead <= 0xF4 && k + length <= text.size();
        char32_t c = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t m = 1; whole && m < length; ++m) {
            const auto next = static_cast<unsigned char>(text[k + m]);
            whole = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values above 0x10FFFF fail: E0 80 AF gives 0x2F, below
        // 0x800. C2 85 is well formed but gives 0x85, a C1 control.
        whole = whole && !(length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) &&
                !(length == 4 && (c < 0x10000 || c > 0x10FFFF)) && !(c >= 0x80 && c <= 0x9F);
        // Only the lead byte is escaped and the next round starts right after it, so a good
        // character behind a broken sequence survives. C2 85 comes out as \xc2\x85, since 85
        // cannot lead.
        if (!whole) {
            escape(lead);
            ++k;
            continue;
        }
        out.append(text, k, length);
        k += length;
    }
    return out;
}
