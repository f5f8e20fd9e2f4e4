// The process-wide registry of page tags by name, in byte-wise name order; it owns the tags.
//
// The binder fills it at start-up, before the server accepts requests; afterwards page
// requests read it one at a time under the page mutex. It takes no lock of its own.
#pragma once

#include <string>

namespace wa {

class DataGroup;
class VeltraTagAbstract;

// Enters the tag under its name; false, leaving the registry as it was, when the name is taken.
bool RegisterTag(VeltraTagAbstract *tag);

// The tag of that name; for an unregistered name, the unknown tag, which then renders that name
// (null before InitializeData made the unknown tag).
VeltraTagAbstract *FindTag(const std::string &name);
// The same; the entry of page rendering and of the "SNMPTags" tag.
VeltraTagAbstract *FindTagByName(const std::string &name);
bool TagExists(const std::string &name);

// The first tag in name order, and the one after a registered name; null past the end or for a
// name that is not registered.
VeltraTagAbstract *FirstTag();
VeltraTagAbstract *NextTag(const std::string &name);

// Drops the cached data of every tag, or of one.
void InvalidateAllTags();
void InvalidateTag(const std::string &name);

// Gives the named tag (and a struct's members or a table's columns) the group; an unregistered
// name is ignored. The data groups' loader calls it for every member line.
void AssignTagGroup(const std::string &name, DataGroup &group);

// Deletes every tag (and with them their data items) and empties the registry.
void DeleteAllTags();

}  // namespace wa
