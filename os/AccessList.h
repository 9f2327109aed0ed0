#pragma once
// What the program decides from a Windows file's owner and access list (its security
// identifier and DACL), held as the bytes the system keeps them in: who besides the owner
// may read or write the file, and one form of the list under which equal lists are equal
// and from which the list is made again. Apart from the system's calls, so that the
// decisions are checked on every system, with lists written out by hand.

#include <optional>
#include <string>
#include <string_view>

// A security identifier in the system's binary form, from its text ("S-1-5-18"); nullopt
// for a text that is none.
std::optional<std::string> sidFromText(std::string_view text);
// The text of a security identifier, for messages; "?" for bytes that are none.
std::string sidText(std::string_view sid);

// An access list: its bytes (an ACL, header and entries), or nullopt for none at all (a
// null DACL), which lets everyone do everything.
using AccessListBytes = std::optional<std::string_view>;

// The mode bits for group and others that an access list gives a file with the owner
// ownerSid: 0044 where it lets anyone but the owner, the system and the administrators
// read the file, 0022 where it lets them write it; changing the list or the owner counts as
// both. Entries that deny are passed over and an entry of a kind not known here counts as
// letting everyone do everything, as does a list that does not parse: the bits say at
// least what others may do.
unsigned othersPermissions(const AccessListBytes& list, std::string_view ownerSid);

// What an access list is, in one form: whether there is one, whether it takes no entries
// from the folder (protected) and whether its entries were inherited as the system does it
// (auto-inherited), its revision and its entries, without the unused bytes an ACL may
// carry. Two files whose forms are equal give the same users the same access.
std::string accessListForm(const AccessListBytes& list, bool isProtected, bool autoInherited);

// An access list made again from its form: the ACL's bytes (empty for none at all) and its
// protection; false for a form accessListForm never gives.
bool accessListFromForm(std::string_view form, std::optional<std::string>& list, bool& isProtected,
                        bool& autoInherited);
