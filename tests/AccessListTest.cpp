// The decisions taken from a Windows file's owner and access list, on lists written out by
// hand in the system's binary layout: security identifiers to and from their text, which
// lists let others than the owner read or write a file (the mode bits a status gives and
// the journal's trust rests on), and the one form under which equal lists are equal (the
// join rule) and from which a list is made again (what a merged trace is given).

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/AccessList.h"

namespace {

std::string sid(const char* text) {
    const std::optional<std::string> bytes = sidFromText(text);
    EXPECT_TRUE(bytes.has_value()) << text;
    return bytes.value_or("");
}

std::string little(std::uint32_t value, int bytes) {
    std::string out;
    for (int k = 0; k < bytes; ++k) out += static_cast<char>(value >> (8 * k));
    return out;
}

// One entry: its type, flags, rights and whom it names.
std::string entry(unsigned char type, unsigned char flags, std::uint32_t mask,
                  const std::string& who) {
    const std::string body = little(mask, 4) + who;
    return std::string{static_cast<char>(type), static_cast<char>(flags)} +
           little(static_cast<std::uint32_t>(4 + body.size()), 2) + body;
}
std::string allow(std::uint32_t mask, const char* who, unsigned char flags = 0) {
    return entry(0, flags, mask, sid(who));
}
std::string deny(std::uint32_t mask, const char* who) {
    return entry(1, 0, mask, sid(who));
}

// An ACL of the entries, with slack unused bytes after them as the system may leave.
std::string acl(const std::vector<std::string>& entries, std::size_t slack = 0, char revision = 2) {
    std::string body;
    for (const std::string& e : entries) body += e;
    return std::string{revision, 0} +
           little(static_cast<std::uint32_t>(8 + body.size() + slack), 2) +
           little(static_cast<std::uint32_t>(entries.size()), 2) + std::string(2, '\0') + body +
           std::string(slack, '\0');
}

constexpr const char* kOwner = "S-1-5-21-1004336348-1177238915-682003330-1001";
constexpr const char* kOther = "S-1-5-21-1004336348-1177238915-682003330-1002";
constexpr const char* kEveryone = "S-1-1-0";
constexpr const char* kSystem = "S-1-5-18";
constexpr const char* kAdministrators = "S-1-5-32-544";
constexpr const char* kUsers = "S-1-5-32-545";
constexpr const char* kAuthenticatedUsers = "S-1-5-11";
constexpr const char* kOwnerRights = "S-1-3-4";

// Rights as files' lists hold them.
constexpr std::uint32_t kFullControl = 0x001F01FF, kModify = 0x001301BF,
                        kGenericReadFile = 0x00120089, kGenericWriteFile = 0x00120116,
                        kReadAttributes = 0x00000080, kReadControl = 0x00020000,
                        kWriteDac = 0x00040000, kGenericAll = 0x10000000;
constexpr unsigned char kInheritOnly = 0x08, kInherited = 0x10;

// The binary form is the system's: revision 1, the count of sub-authorities, the authority
// in 6 bytes from the most significant, then each sub-authority in 4 bytes from the least.
TEST(AccessListTest, SecurityIdentifiersInTextAndBytes) {
    EXPECT_EQ(sid(kSystem), std::string("\x01\x01\0\0\0\0\0\x05\x12\0\0\0", 12));
    EXPECT_EQ(sid(kAdministrators),
              std::string("\x01\x02\0\0\0\0\0\x05\x20\0\0\0\x20\x02\0\0", 16));
    for (const char* text : {kSystem, kAdministrators, kEveryone, kOwner, "S-1-5-80-0",
                             "S-1-16-12288", "S-1-5-21-4294967295-0-1"})
        EXPECT_EQ(sidText(sid(text)), text);
    for (const char* text : {"", "S-1-", "S-2-5-18", "s-1-5-18", "S-1-5-", "S-1-5--18", "S-1-5-x",
                             "S-1-5-18 ", "S-1-5-4294967296", "S-1-281474976710656",
                             "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16"})
        EXPECT_EQ(sidFromText(text), std::nullopt) << text;
    EXPECT_EQ(sidText(std::string("\x01\x02\0\0\0\0\0\x05\x12\0\0\0", 12)), "?")
        << "a sub-authority short";
    EXPECT_EQ(sidText(""), "?");
}

// Others may read or write what a list lets anyone but the owner, the system, the
// administrators and the owner's rights do; denials are passed over, and whatever cannot be
// read counts as everything allowed.
TEST(AccessListTest, WhoBesidesTheOwnerMayReadOrWrite) {
    struct Case {
        const char* label;
        AccessListBytes list;
        unsigned bits;
    };
    const std::string ownerAlone = acl({allow(kFullControl, kOwner)});
    const std::string usual =
        acl({allow(kFullControl, kSystem), allow(kFullControl, kAdministrators),
             allow(kFullControl, kOwner), allow(kFullControl, kOwnerRights)});
    const std::string everyoneReads =
        acl({allow(kFullControl, kOwner), allow(kGenericReadFile, kEveryone)});
    const std::string authenticatedModify =
        acl({allow(kFullControl, kOwner), allow(kModify, kAuthenticatedUsers, kInherited)});
    const std::string usersWrite = acl({allow(kGenericWriteFile, kUsers)});
    const std::string otherMayChangeTheList = acl({allow(kWriteDac, kOther)});
    const std::string everyoneAll = acl({allow(kGenericAll, kEveryone)});
    const std::string forNewFilesOnly = acl({allow(kModify, kEveryone, kInheritOnly)});
    const std::string denied = acl({deny(kFullControl, kEveryone), allow(kFullControl, kOwner)});
    const std::string attributesOnly =
        acl({allow(kReadAttributes, kEveryone), allow(kReadControl, kOther)});
    const std::string objectEntry = acl({entry(5, 0, kGenericReadFile, sid(kEveryone))});
    std::string cutShort = acl({allow(kFullControl, kOwner), allow(kGenericReadFile, kEveryone)});
    cutShort.resize(cutShort.size() - 4);
    std::string sidPastItsEntry = acl({allow(kFullControl, kOwner)});
    sidPastItsEntry[17] = 9;  // the owner's identifier says 9 sub-authorities, not 5
    const std::string empty = acl({}), tooShort("\x02\0\x08", 3);
    const Case cases[] = {
        {"no list at all", std::nullopt, 0066},
        {"an empty list", empty, 0},
        {"the owner alone", ownerAlone, 0},
        {"the owner, the system and the administrators", usual, 0},
        {"Everyone may read", everyoneReads, 0044},
        {"Authenticated Users may change it, inherited", authenticatedModify, 0066},
        {"Users may write but not read", usersWrite, 0022},
        {"another user may change the list", otherMayChangeTheList, 0066},
        {"Everyone may do everything", everyoneAll, 0066},
        {"an entry for new files of a folder alone", forNewFilesOnly, 0},
        {"a denial before the owner's entry", denied, 0},
        {"attributes and the list may be read, not the data", attributesOnly, 0},
        {"an entry of a kind not known here", objectEntry, 0066},
        {"a list cut short", cutShort, 0066},
        {"an identifier longer than its entry", sidPastItsEntry, 0066},
        {"fewer bytes than a header", tooShort, 0066},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(othersPermissions(c.list, sid(kOwner)), c.bits) << std::oct << c.bits;
    }
    EXPECT_EQ(othersPermissions(ownerAlone, sid(kOther)), 0066u)
        << "the same list on a file of another owner";
}

// Lists that give the same users the same rights in the same order have one form, whatever
// unused bytes follow; any difference in the entries or in how the list inherits is another
// form. A form makes its list again, and that list has the form again.
TEST(AccessListTest, OneFormForEqualLists) {
    const std::string list = acl(
        {allow(kFullControl, kOwner, kInherited), allow(kGenericReadFile, kEveryone, kInherited)});
    const std::string form = accessListForm(list, false, true);
    struct Case {
        const char* label;
        std::string other;
        bool same;
    };
    const Case cases[] = {
        {"the same list", accessListForm(list, false, true), true},
        {"with unused bytes after it",
         accessListForm(acl({allow(kFullControl, kOwner, kInherited),
                             allow(kGenericReadFile, kEveryone, kInherited)},
                            16),
                        false, true),
         true},
        {"the entries the other way round",
         accessListForm(acl({allow(kGenericReadFile, kEveryone, kInherited),
                             allow(kFullControl, kOwner, kInherited)}),
                        false, true),
         false},
        {"entries not inherited",
         accessListForm(acl({allow(kFullControl, kOwner), allow(kGenericReadFile, kEveryone)}),
                        false, true),
         false},
        {"other rights",
         accessListForm(
             acl({allow(kFullControl, kOwner, kInherited), allow(kModify, kEveryone, kInherited)}),
             false, true),
         false},
        {"protected", accessListForm(list, true, true), false},
        {"not auto-inherited", accessListForm(list, false, false), false},
        {"another revision",
         accessListForm(acl({allow(kFullControl, kOwner, kInherited),
                             allow(kGenericReadFile, kEveryone, kInherited)},
                            0, 4),
                        false, true),
         false},
        {"no list at all", accessListForm(std::nullopt, false, true), false},
        {"an empty list", accessListForm(acl({}), false, true), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.other == form, c.same);
    }
    EXPECT_NE(accessListForm(std::nullopt, false, false), accessListForm(acl({}), false, false));

    for (const bool isProtected : {false, true}) {
        SCOPED_TRACE(isProtected ? "protected" : "inheriting");
        const std::string withSlack = acl({allow(kFullControl, kOwner)}, 8);
        const std::string made = accessListForm(withSlack, isProtected, !isProtected);
        std::optional<std::string> back;
        bool backProtected = !isProtected, backInherited = isProtected;
        ASSERT_TRUE(accessListFromForm(made, back, backProtected, backInherited));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, acl({allow(kFullControl, kOwner)})) << "not the list without its slack";
        EXPECT_EQ(backProtected, isProtected);
        EXPECT_EQ(backInherited, !isProtected);
        EXPECT_EQ(accessListForm(*back, backProtected, backInherited), made);
    }
    std::optional<std::string> none = std::string("x");
    bool isProtected = false, autoInherited = false;
    ASSERT_TRUE(accessListFromForm(accessListForm(std::nullopt, true, false), none, isProtected,
                                   autoInherited));
    EXPECT_EQ(none, std::nullopt);
    EXPECT_TRUE(isProtected);

    const std::string unreadable = accessListForm(std::string("\x02\0\x40\0", 4), false, false);
    std::string wrongCount = form;
    wrongCount[2] = 5;  // five entries, where it holds two
    for (const std::string& bad : {std::string(), std::string(1, '\x09'), std::string("\x00x", 2),
                                   unreadable, form.substr(0, form.size() - 2), wrongCount}) {
        std::optional<std::string> made;
        EXPECT_FALSE(accessListFromForm(bad, made, isProtected, autoInherited))
            << testing::PrintToString(bad);
    }
}

}  // namespace
