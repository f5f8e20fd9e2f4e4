// Building the agent-configuration list.
#include "webserver/services/agentconfig.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "webserver/core/debug.h"
#include "webserver/core/findfile.h"
#include "webserver/core/ospath.h"
#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/services/extension.h"
#include "webserver/services/ini.h"
#include "webserver/services/ini_files.h"

namespace wssvc {

namespace {

// Builds a two-level list, directories and the ini files in each, and swaps it into the server
// state. SetupAgentConfiguration detaches and frees the old list, collects names through add_node,
// fills in the texts through read_file and publishes the result last. Until then the server's
// pointer is null, so code that takes section 2 finds either no list or a finished one. The nodes,
// file entries and texts are separate pool blocks, which free_list releases one by one.
constexpr const char *TAG = "homepage";

void *allocate(wscore::WBSOServer *server, size_t size) {
  return wscore::VltWbsoCallocMemory(&server->PoolRoot, &server->PoolGroup, 1, size, TAG, __LINE__);
}

// The name needs at least one character before the suffix: "a.ini" has length 5 and passes, ".ini"
// has length 4 and does not. Case is ignored.
bool ends_with_ini(const char *name) {
  size_t n = strlen(name);
  return n > 4 && wscore::OSStricmp(name + n - 4, ".ini") == 0;
}

// Appends a node for directory with its *.ini files; one without files is left out when
// needs_files is set.
void add_node(wscore::WBSOServer *server, AgentConfiguration ***tail, const char *name,
              const char *directory, bool needs_files) {
  // The search pattern is wide and ends_with_ini does the filtering.
  std::string pattern = std::string(directory) + "/*.*";
  wscore::OSFindData data{};
  wscore::FindSearch search(pattern.c_str(), &data);
  AgentIniFile *files = nullptr, **file_tail = &files;
  for (bool more = search.found(); more;
       more = wscore::OSFindNextFile(search.handle(), &data) == 0) {
    if ((data.attributes & wscore::OS_ATTR_DIRECTORY) || !ends_with_ini(data.name)) continue;
    // The block comes zeroed, so next ends the chain and the seven text pointers stay null until
    // read_file sets them.
    auto *f = static_cast<AgentIniFile *>(allocate(server, sizeof(AgentIniFile)));
    snprintf(f->FileName, sizeof f->FileName, "%s", data.name);
    *file_tail = f;
    file_tail = &f->next;
  }
  // Nothing has to be released here, as no file entry was allocated. An extension without ini
  // files still gets its node, because its caller passes false.
  if (needs_files && !files) return;
  auto *node = static_cast<AgentConfiguration *>(allocate(server, sizeof(AgentConfiguration)));
  snprintf(node->Name, sizeof node->Name, "%s", name);
  snprintf(node->Directory, sizeof node->Directory, "%s", directory);
  node->files = files;
  **tail = node;
  *tail = &node->next;
}

void read_file(wscore::WBSOServer *server, const AgentConfiguration &node, AgentIniFile *f) {
  std::string path = std::string(node.Directory) + "/" + f->FileName;
  char *text = VltWbsoReadOnlyIniFile(server, path.c_str());
  if (!text) return;
  // fields[i] receives the value of the key names[i], so both tables must keep the same order and
  // length; the loop below is bounded by names alone.
  char *AgentIniFile::*const fields[] = {&AgentIniFile::Name,         &AgentIniFile::Description,
                                         &AgentIniFile::Version,      &AgentIniFile::NavigationFile,
                                         &AgentIniFile::HelpContents, &AgentIniFile::HelpIndex,
                                         &AgentIniFile::HelpMap};
  const char *names[] = {"Name",         "Description", "Version", "NavigationFile",
                         "HelpContents", "HelpIndex",   "HelpMap"};
  const char *cursor = nullptr;
  size_t length = 0;
  char key[INI_KEY_SIZE], value[INI_VALUE_SIZE];
  for (;;) {
    // cursor and length carry the position from one call to the next, so they must not be reset
    // inside the loop. A length of 0 means that the section has no further record.
    VltWbsoGetSectionRecord(text, "AgentConfiguration", &cursor, &length, key, sizeof key, value,
                            sizeof value);
    if (length == 0) break;
    // An empty value counts as no record: the field keeps what it had, null at first.
    if (!value[0]) continue;
    for (size_t i = 0; i < std::size(names); i++) {
      if (!ini_key_matches(key, names[i])) continue;
      wscore::ReplacePoolString(&server->PoolRoot, &server->PoolGroup, &(f->*fields[i]), value, TAG,
                                __LINE__);
      break;
    }
  }
  wscore::VltWbsoFreeMemory(text, TAG, __LINE__);
  if (wscore::DebugCategoryEnabled(wscore::DEBUG_HOMEPAGE))
    wscore::DebugPrint("SetupAgentConfiguration: '%s' read", path.c_str());
}

void free_list(AgentConfiguration *node) {
  while (node) {
    for (AgentIniFile *f = node->files; f;) {
      for (char **s : {&f->Name, &f->Description, &f->Version, &f->NavigationFile, &f->HelpContents,
                       &f->HelpIndex, &f->HelpMap})
        wscore::VltWbsoFreeMemoryAndNull(s, TAG, __LINE__);
      // The link is read before the block that holds it is freed.
      AgentIniFile *next = f->next;
      wscore::VltWbsoFreeMemory(f, TAG, __LINE__);
      f = next;
    }
    AgentConfiguration *next = node->next;
    wscore::VltWbsoFreeMemory(node, TAG, __LINE__);
    node = next;
  }
}

}  // namespace

void SetupAgentConfiguration(wscore::WBSOServer *server) {
  DeleteAgentConfiguration(server);
  AgentConfiguration *list = nullptr, **tail = &list;
  {
    // Held while the registry is walked. add_node copies the name and directory into the node, so
    // the list needs nothing from the registry once the section is left; the ini files are read
    // after that.
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    for (const WBSOIsapiReference *e = server->Extensions; e; e = e->Next)
      if (strlen(e->Name) > 1) add_node(server, &tail, e->Name, e->UrlBase, false);
  }
  std::string ini = std::string(server->StartupConfig->ConfigBase) + "/ini";
  // Added last, so it follows the extensions in the list, and only when the directory holds an ini
  // file.
  add_node(server, &tail, "NonWBSO", ini.c_str(), true);
  for (AgentConfiguration *n = list; n; n = n->next)
    for (AgentIniFile *f = n->files; f; f = f->next) read_file(server, *n, f);
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  server->AgentConfiguration = list;
}

void DeleteAgentConfiguration(wscore::WBSOServer *server) {
  AgentConfiguration *list;
  {
    // The list is detached under the section and freed outside it, so the section is held only for
    // the pointer swap. A second call finds null and frees nothing.
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    list = static_cast<AgentConfiguration *>(server->AgentConfiguration);
    server->AgentConfiguration = nullptr;
  }
  free_list(list);
}

}  // namespace wssvc
