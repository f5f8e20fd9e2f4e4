// The agent-configuration list: the [AgentConfiguration] section of every *.ini file that the
// registered extensions ship in their directories (and of <ConfigBase>/ini), which the system
// tags show. Held by the server state (AgentConfiguration), in its pool, changed under
// section 2.
#pragma once

namespace wscore {
struct WBSOServer;
}

namespace wssvc {

struct AgentIniFile {
  AgentIniFile *next;
  char FileName[260];
  // Null when the file has no such record.
  char *Name;
  char *Description;
  char *Version;
  char *NavigationFile;
  char *HelpContents;
  char *HelpIndex;
  char *HelpMap;
};

struct AgentConfiguration {
  AgentConfiguration *next;
  char Name[260];  // the extension's name, or "NonWBSO" for <ConfigBase>/ini
  char Directory[260];
  AgentIniFile *files;
};

// Rebuilds the list from the registry and reads every listed file.
void SetupAgentConfiguration(wscore::WBSOServer *server);
void DeleteAgentConfiguration(wscore::WBSOServer *server);

}  // namespace wssvc
