#include "os/AccessList.h"

#include <cstdint>
#include <vector>

namespace {

// The layout the system keeps: an ACL is a header of 8 bytes (revision, a pad byte, its
// size, its count of entries, two pad bytes) and its entries; an entry starts with its type,
// its flags and its size; an entry that allows or denies goes on with a mask of rights and
// a security identifier: revision 1, a count of sub-authorities, a 6-byte authority (most
// significant byte first) and the sub-authorities, 4 bytes each. Numbers are little-endian.
constexpr std::size_t kAclHeader = 8, kEntryHeader = 4, kSidHeader = 8;

constexpr unsigned char kAllowed = 0x00, kDenied = 0x01, kDeniedObject = 0x06,
                        kDeniedCallback = 0x0A, kDeniedCallbackObject = 0x0C;
constexpr unsigned char kInheritOnly = 0x08;  // an entry for what is created in a folder

// Rights, as an entry's mask holds them.
constexpr std::uint32_t kReadData = 0x1, kWriteData = 0x2, kAppendData = 0x4, kWriteList = 0x40000,
                        kWriteOwner = 0x80000, kMaximumAllowed = 0x2000000,
                        kGenericAll = 0x10000000, kGenericWrite = 0x40000000,
                        kGenericRead = 0x80000000;
// Changing the list or the owner lets the holder give themselves any right.
constexpr std::uint32_t kChangesAccess = kWriteList | kWriteOwner | kMaximumAllowed | kGenericAll;
constexpr std::uint32_t kReads = kChangesAccess | kReadData | kGenericRead;
constexpr std::uint32_t kWrites = kChangesAccess | kWriteData | kAppendData | kGenericWrite;

std::uint32_t little(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t k = count; k-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + k]);
    return value;
}

std::size_t sidLength(std::string_view bytes, std::size_t at) {
    if (bytes.size() < at + kSidHeader || bytes[at] != 1) return 0;
    const std::size_t length = kSidHeader + 4 * static_cast<unsigned char>(bytes[at + 1]);
    return bytes.size() < at + length ? 0 : length;
}

struct Entry {
    unsigned char type, flags;
    std::uint32_t mask;
    std::string_view sid;  // empty for an entry that names none
};

// The entries of an ACL, and the bytes they take; false for bytes that do not parse.
bool entriesOf(std::string_view acl, std::vector<Entry>& entries, std::size_t& used) {
    entries.clear();
    if (acl.size() < kAclHeader) return false;
    const std::size_t size = little(acl, 2, 2), count = little(acl, 4, 2);
    if (size < kAclHeader || size > acl.size()) return false;
    acl = acl.substr(0, size);
    std::size_t at = kAclHeader;
    for (std::size_t k = 0; k < count; ++k) {
        if (acl.size() < at + kEntryHeader) return false;
        const std::size_t length = little(acl, at + 2, 2);
        if (length < kEntryHeader || acl.size() < at + length) return false;
        Entry entry{
            static_cast<unsigned char>(acl[at]), static_cast<unsigned char>(acl[at + 1]), 0, {}};
        if (entry.type == kAllowed || entry.type == kDenied) {
            const std::string_view body = acl.substr(at, length);
            const std::size_t sid = body.size() >= kEntryHeader + 4 ? sidLength(body, 8) : 0;
            if (sid == 0) return false;
            entry.mask = little(body, 4, 4);
            entry.sid = body.substr(8, sid);
        }
        entries.push_back(entry);
        at += length;
    }
    used = at;
    return true;
}

bool isDenial(unsigned char type) {
    return type == kDenied || type == kDeniedObject || type == kDeniedCallback ||
           type == kDeniedCallbackObject;
}

// Those who may do anything with any file anyway, or who are the owner by another name.
bool mayDoAnything(std::string_view sid, std::string_view ownerSid) {
    static const std::string kSystem = *sidFromText("S-1-5-18"),
                             kAdministrators = *sidFromText("S-1-5-32-544"),
                             kOwnerRights = *sidFromText("S-1-3-4");
    return sid == ownerSid || sid == kSystem || sid == kAdministrators || sid == kOwnerRights;
}

constexpr unsigned kOthersRead = 0044, kOthersWrite = 0022;

}  // namespace

std::optional<std::string> sidFromText(std::string_view text) {
    auto number = [&](std::uint64_t most, std::uint64_t& value) {
        const std::size_t digits = text.find_first_not_of("0123456789");
        const std::string_view part = text.substr(0, digits);
        if (part.empty() || part.size() > 15) return false;
        value = 0;
        for (char ch : part) value = value * 10 + static_cast<unsigned>(ch - '0');
        text.remove_prefix(part.size());
        return value <= most;
    };
    if (text.substr(0, 4) != "S-1-") return std::nullopt;
    text.remove_prefix(4);
    std::uint64_t authority = 0;
    if (!number((std::uint64_t(1) << 48) - 1, authority)) return std::nullopt;
    std::string sid(kSidHeader, '\0');
    sid[0] = 1;
    for (int k = 0; k < 6; ++k) sid[2 + k] = static_cast<char>(authority >> (8 * (5 - k)));
    while (!text.empty()) {
        std::uint64_t sub = 0;
        if (text[0] != '-' || sid[1] == 15) return std::nullopt;
        text.remove_prefix(1);
        if (!number(0xFFFFFFFFu, sub)) return std::nullopt;
        for (int k = 0; k < 4; ++k) sid += static_cast<char>(sub >> (8 * k));
        ++sid[1];
    }
    return sid;
}

std::string sidText(std::string_view sid) {
    if (sid.empty() || sidLength(sid, 0) != sid.size()) return "?";
    std::uint64_t authority = 0;
    for (int k = 0; k < 6; ++k)
        authority = (authority << 8) | static_cast<unsigned char>(sid[2 + k]);
    std::string text = "S-1-" + std::to_string(authority);
    for (std::size_t at = kSidHeader; at < sid.size(); at += 4)
        text += "-" + std::to_string(little(sid, at, 4));
    return text;
}

unsigned othersPermissions(const AccessListBytes& list, std::string_view ownerSid) {
    if (!list) return kOthersRead | kOthersWrite;
    std::vector<Entry> entries;
    std::size_t used = 0;
    if (!entriesOf(*list, entries, used)) return kOthersRead | kOthersWrite;
    unsigned bits = 0;
    for (const Entry& entry : entries) {
        if ((entry.flags & kInheritOnly) || isDenial(entry.type)) continue;
        if (entry.type != kAllowed) return kOthersRead | kOthersWrite;
        if (mayDoAnything(entry.sid, ownerSid)) continue;
        if (entry.mask & kReads) bits |= kOthersRead;
        if (entry.mask & kWrites) bits |= kOthersWrite;
    }
    return bits;
}

std::string accessListForm(const AccessListBytes& list, bool isProtected, bool autoInherited) {
    const char flags =
        static_cast<char>((list ? 1 : 0) | (isProtected ? 2 : 0) | (autoInherited ? 4 : 0));
    std::string form(1, flags);
    if (!list) return form;
    std::vector<Entry> entries;
    std::size_t used = 0;
    // A list that does not parse is kept whole: still one form for equal bytes.
    if (!entriesOf(*list, entries, used)) return form + '\xff' + std::string(*list);
    form += (*list)[0];
    form.append(list->substr(4, 2));
    form.append(list->substr(kAclHeader, used - kAclHeader));
    return form;
}

bool accessListFromForm(std::string_view form, std::optional<std::string>& list, bool& isProtected,
                        bool& autoInherited) {
    if (form.empty() || (form[0] & ~7) != 0) return false;
    isProtected = form[0] & 2;
    autoInherited = form[0] & 4;
    if (!(form[0] & 1)) {
        if (form.size() != 1) return false;
        list.reset();
        return true;
    }
    if (form.size() < 4 || form[1] == '\xff') return false;
    const std::size_t size = kAclHeader + form.size() - 4;
    if (size > 0xFFFF || size % 4 != 0) return false;
    std::string acl(kAclHeader, '\0');
    acl[0] = form[1];
    acl[2] = static_cast<char>(size & 0xFF);
    acl[3] = static_cast<char>(size >> 8);
    acl[4] = form[2];
    acl[5] = form[3];
    acl.append(form.substr(4));
    std::vector<Entry> entries;
    std::size_t used = 0;
    if (!entriesOf(acl, entries, used) || used != acl.size()) return false;
    list = std::move(acl);
    return true;
}
