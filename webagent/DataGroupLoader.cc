/*
 * Stores the directory and binder, then reads one section's levels from the main ini file and
 * gives them to the group of that name.
 */
#include "webagent/DataGroupLoader.h"

#include "webagent/DataGroup.h"
#include "webagent/MessageTable.h"

namespace wa {

DataGroupLoader::DataGroupLoader(const std::string &directory, TagBinder binder)
    : directory_(directory), binder_(std::move(binder)) {
  const std::string name = LoadString2(IDS_CONFIG_DEFAULT);
  int read_level = 0;
  int write_level = 0;
  DataGroup::ReadLevels(directory_ + LoadString2(IDS_CONFIG_FILE), name, read_level, write_level);
  DataGroup *g = DataGroup::Create(name, read_level, write_level);
  // Create leaves an existing group's levels alone, so they are set again here.
  g->SetReadLevel(read_level);
  g->SetWriteLevel(write_level);
}

}  // namespace wa
