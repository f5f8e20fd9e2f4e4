/*
 * Starts the web server, registers the agent's extension with it and holds the calling thread
 * until shutdown, all inside the HTTPServer constructor. The start-up record is filled first, then
 * the server handle is published, the extension registered, the tags exported and the callback
 * told, and the wait comes last. The destructor runs once that wait is over. The handle also sits
 * in an atomic pointer shared with the thread that asks for shutdown: whichever side takes it out
 * does the shutting down, so it is not done twice.
 */
#include "webagent/HTTPServer.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "webagent/Component.h"
#include "webagent/DataGroup.h"
#include "webagent/Errors.h"
#include "webagent/ExportedTags.h"
#include "webagent/MessageTable.h"
#include "webserver/core/server.h"
#include "webserver/core/server_startup.h"
#include "webserver/services/exported_tags.h"
#include "webserver/services/registry.h"

namespace wa {

namespace {

// Atomic because another thread may take the handle while the constructor is still blocked in its
// wait.
std::atomic<wscore::WBSOServer *> published{nullptr};

// A port number of $SBX_WEB_PORT, or 0.
uint16_t port_setting() {
  const char *text = std::getenv("SBX_WEB_PORT");
  if (text == nullptr || *text == '\0') return 0;
  char *end = nullptr;
  errno = 0;
  unsigned long port = std::strtoul(text, &end, 10);
  // The whole text must be a number from 1 to 65535: "8080" gives 8080, while "80a" stops at the
  // 'a' and gives 0, as do "0" and "70000".
  if (errno != 0 || *end != '\0' || port == 0 || port > 65535) return 0;
  return static_cast<uint16_t>(port);
}

bool has_navigation_file() {
  for (const auto &c : Component::List())
    if (!c->GetMenu().empty()) return true;
  return false;
}

// The texts and arrays the registration record points at; the server copies what it keeps,
// so they live only as long as the registration call.
struct RegistrationTexts {
  std::string language = LoadString2(IDS_ENGLISH);
  std::string registration = LoadString(IDS_REGISTRATION_STR);
  std::string property_description = LoadString(IDS_PROPERTY_DESC);
  std::vector<std::string> names;
  wssvc::WBSOMessage description[2]{};
  wssvc::WBSOMessage property_messages[2]{};
  std::vector<wssvc::WBSOProperty> properties;
};

// Fills record with pointers into t, so t must outlive the use of record and must not be copied or
// moved in between.
void fill_registration(wssvc::WBSOIsapiExtension &record, RegistrationTexts &t,
                       const ExtensionEntryPoints &entries) {
  record.Size = sizeof record;
  snprintf(record.Name, sizeof record.Name, "/%s", LoadString2(IDS_ISAPI_SUBDIR).c_str());
  // The extension is hidden unless at least one component brings a menu.
  record.Flags = has_navigation_file() ? 0 : wssvc::EXTENSION_HIDDEN;
  t.description[0] = {sizeof(wssvc::WBSOMessage), t.language.data(), t.registration.data()};
  record.DescriptionCount = 2;
  record.Description = t.description;
  t.property_messages[0] = {sizeof(wssvc::WBSOMessage), t.language.data(),
                            t.property_description.data()};
  size_t groups = DataGroup::Count();
  t.names.reserve(groups);  // the properties point into these texts: no reallocation
  // One property more than there are groups, and the last stays zeroed: 3 groups give 4
  // properties, which is also the count put in the record.
  t.properties.assign(groups + 1, wssvc::WBSOProperty{});
  size_t filled = 0;
  // The bound on filled keeps names within its reserved size even if the walk yields more groups
  // than were counted.
  for (DataGroup *g = DataGroup::First(); g && filled < groups; g = DataGroup::Next(g->GetName())) {
    t.names.push_back(g->GetName());
    wssvc::WBSOProperty &p = t.properties[filled++];
    p.Size = sizeof p;
    p.Name = t.names.back().data();
    p.DescriptionCount = 2;
    p.Description = t.property_messages;
    p.ReadAccess = static_cast<uint32_t>(g->GetReadLevel());
    p.WriteAccess = static_cast<uint32_t>(g->GetWriteLevel());
  }
  record.PropertiesCount = static_cast<uint32_t>(groups + 1);
  record.Properties = t.properties.data();
  record.GetExtensionVersion = entries.GetExtensionVersion;
  record.HttpExtensionProc = entries.HttpExtensionProc;
  record.TerminateExtension = entries.TerminateExtension;
}

}  // namespace

void FillStartupRecord(const std::string &root, wscore::WBSOStartupConfig &config) {
  config = wscore::WBSOStartupConfig{};
  config.Size.set(wscore::STARTUP_CONFIG_SIZE);
  config.Flags.set(wscore::STARTUP_PRIMARY_PORT);
  snprintf(config.Name, sizeof config.Name, "%s", LoadString(IDS_EXT_DESCRIPTION).c_str());
  snprintf(config.ExtensionBase, sizeof config.ExtensionBase, "%s/%s", root.c_str(),
           LoadString2(IDS_ISAPI_SUBDIR).c_str());
  // Port 0 means no usable setting, and the primary-port flag set above then stays.
  if (uint16_t port = port_setting()) {
    config.Flags.set(0);  // the primary-port flag would override the port asked for
    config.Port.set(port);
  }
}

HTTPServer::HTTPServer(const std::string &root, const ExtensionEntryPoints &entries,
                       const std::function<void(bool running)> &started) {
  wscore::WBSOStartupConfig config;
  FillStartupRecord(root, config);
  wscore::WBSOServer *server = nullptr;
  if (wscore::WBSOStartupHTTPServer(&config, &server) != 0 || server == nullptr) {
    published.store(nullptr);
    if (started) started(false);
    return;
  }
  handle_ = server;
  // Published before registration, so a shutdown request can already find the server during the
  // steps below.
  published.store(server);

  {
    wssvc::WBSOIsapiExtension record{};
    RegistrationTexts texts;
    fill_registration(record, texts, entries);
    // A failed registration does not end the start: the tags are still exported and the server
    // still runs, with running_ false.
    running_ = wssvc::WBSORegisterIsapiExtension(server, &record) == 0;
  }
  if (wssvc::WBSOExportHtmlTags(server, ("/" + LoadString2(IDS_ISAPI_SUBDIR)).c_str(),
                                ExportedTagTable()) != 0)
    ThrowBadAlloc(IDS_OUT_OF_MEMORY, __LINE__, "HTTPServer");
  // Has to come before the wait, which does not return until shutdown.
  if (started) started(running_);
  wscore::WBSOWaitForShutdown(server);
}

HTTPServer::~HTTPServer() {
  // A failed exchange overwrites expected with the value it found, so a copy is passed and handle_
  // stays as it is.
  wscore::WBSOServer *expected = handle_;
  // Without the null test, a server that did not start would match the null in published and be
  // shut down through a null handle.
  if (handle_ != nullptr && published.compare_exchange_strong(expected, nullptr))
    wscore::WBSOShutdownHTTPServer(handle_);
}

wscore::WBSOServer *TakePublishedServer() { return published.exchange(nullptr); }

}  // namespace wa
