// The web agent's data set for road tests: the project's data files below the temporary root,
// as make run installs them, read by InitializeData as the agent reads them at its start.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/fixtures.h"
#include "webagent/MIBNode.h"

namespace watest {

inline void initialize_agent_data(const sbxtest::TempRoot &root) {
  std::string agent_dir = root.suite() + "/opt/veltra/webagent";
  std::filesystem::create_directories(agent_dir);
  // The sources' data (templates, ini files), then what the build made of it (compiled MIB).
  for (const std::string &from :
       {std::string(SBX_SOURCE_DIR) + "/data", std::string(SBX_BIN_DIR) + "/../data"})
    std::filesystem::copy(from, agent_dir,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
  wa::InitializeData(root.suite() + "/opt/veltra");
}

}  // namespace watest
