// Configuration runs: settings, verification, listen socket, threads.
#include "webserver/core/configure.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "webserver/core/connection.h"
#include "webserver/core/debug.h"
#include "webserver/core/ospath.h"
#include "webserver/core/pool.h"
#include "webserver/core/probe.h"
#include "webserver/core/scheduler_standin.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_port.h"
#include "webserver/core/server_trace.h"
#include "webserver/core/thread.h"
#include "webserver/core/user_options.h"
#include "webserver/services/entry.h"

namespace wscore {

namespace {

constexpr const char *TAG = "config";

// Marks the present port to be kept by the next ConnectPort. A server with no port yet is left
// unmarked.
void keep_current_port(WBSOServer *server) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  if (server->Port & PORT_MASK) server->Port |= PORT_KEEP;
}

// The order matters: defaults go in first so that the values read from the files replace them, and
// the settings are saved after reading. The configuration is read and written back under one hold
// of CS_SERVER, so no other holder of the section comes in between.
void load_settings(WBSOServer *server) {
  ResetToDefault(server);
  wssvc::ReadVltwbsdIniFiles(server);
  wssvc::VltWbsoSaveVltwbsdIniFile(server);
  wssvc::VltWbsoClearSessions(server);  // every browser starts again with a new session
  wssvc::VltWbsoReadACL(server);
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  wssvc::VltWbsoReadConfiguration(server);
  wssvc::VltWbsoWriteConfiguration(server);
}

// Steps a-c of a run; the run's result.
int verify_and_connect(WBSOServer *server, uint32_t mode) {
  int result = 0;
  if (mode & CONFIG_VERIFY) {
    // A confirmed name (5) becomes the run's result and ends it before any socket is set up; the
    // caller then starts no threads either.
    result = static_cast<int>(VerifyProxyServer(server, 0, nullptr));
    if (result != 0) return result;
    bool secondary = current_port(server) != server->WBEMPort;
    // A server on another port than WBEMPort gives its port up when WBEMPort is found unbound, so
    // that ConnectPort chooses afresh. With port 0, keep_current_port below sets no keep mark.
    if (secondary && VltWbsoIsPortBound(server->WBEMPort, server) == 0) {
      {
        SectionLock lock(CS_SERVER, TAG, __LINE__);
        server->Port = 0;
      }
      SERVER_TRACE(DEBUG_PORT, "ConfigureHTTPServer:Port=0;start from scratch\n");
    }
  }
  if (mode & CONFIG_LISTEN) {
    keep_current_port(server);
    result = ConnectPort(server);
    uint32_t previous;
    int listen_socket;
    {
      SectionLock lock(CS_SERVER, TAG, __LINE__);
      previous = server->PreviousPort;
      listen_socket = server->ListenSocket;
    }
    // A recorded previous port means that extensions may still be registered under it, so their
    // redirects are rewritten after ConnectPort has settled the new port.
    if (previous != 0) {
      UpdateIsapiPort(server, previous);
      DebugPrint("%s[%dw]: UpdateConfiguration to have correct port #'s()\n",
                 "VltWbsoConfigureHTTPServer", listen_socket);
      wssvc::VltWbsoUpdateConfigurationTime(server, 0);
    }
  }
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  if ((server->Port & PORT_MASK) == 0)
    DebugPrint("%s[%dw]: port not defined\n", "VltWbsoConfigureHTTPServer", server->ListenSocket);
  return result;
}

}  // namespace

void VltWbsoConfigureHTTPServer(WBSOServer *server, uint32_t mode, int *result_ref) {
  int result = result_ref ? *result_ref : 0;
  // Held for the whole run, so two runs never overlap. CS_SERVER is taken inside it for short
  // steps; ReconfigureHttpServer takes the two in the same order.
  SectionLock run(CS_RECONFIGURE, TAG, __LINE__);
  // An incoming error also takes this branch, but connects nothing: it skips the settings and the
  // threads and is handed back unchanged.
  if (result != 0 || (mode & CONFIG_RECONNECT_ONLY)) {
    if (result == 0) {
      keep_current_port(server);
      result = ConnectPort(server);
    }
  } else {
    load_settings(server);
    result = verify_and_connect(server, mode);
    if (!(mode & CONFIG_NO_FOREIGN)) wssvc::VltWbsoReloadOtherExtensions(server);
  }
  if (server->Extensions) wssvc::SetupAgentConfiguration(server);
  if (result == 0) {
    StartHTTPServerThreads(server);
    int listen_socket;
    {
      SectionLock lock(CS_SERVER, TAG, __LINE__);
      // Tested before both flags are cleared below. A reconnection that was not a plain re-listen
      // drops the registration with the main server.
      if ((server->Flags & SERVER_RECONNECTING) && !(server->Flags & SERVER_RELISTEN))
        server->Registered = 0;
      server->Flags &= ~(SERVER_RECONNECTING | SERVER_RELISTEN);
      listen_socket = server->ListenSocket;
    }
    SERVER_TRACE(DEBUG_CONFIGURATION | DEBUG_STARTUP, "%s[%d]: done %s",
                 "VltWbsoConfigureHTTPServer", listen_socket, ctime_now().c_str());
  }
  if (result_ref) *result_ref = result;
}

void ReconfigureHttpServer(WBSOServer *server) {
  SectionLock run(CS_RECONFIGURE, TAG, __LINE__);
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  // Saved before NextServerPort can change Port; verify_and_connect later uses it to find the
  // extensions to rewrite.
  server->PreviousPort = server->Port & PORT_MASK;
  int changed = NextServerPort(server);
  if (changed) server->Port |= PORT_KEEP;
  wssvc::VltWbsoUpdateConfigurationTime(server, 0);
  if (changed || (server->Flags & SERVER_RELISTEN)) {
    SERVER_TRACE(DEBUG_PORT, "%s: reconnect %d\n", "ReconfigureHttpServer",
                 static_cast<int>(server->Port & PORT_MASK));
    // Set before the sockets are closed: an accept thread that finds no listen socket waits while
    // this flag is set, and would end its loop without it.
    server->Flags |= SERVER_RECONNECTING;
    ShutdownCommunications(server);
  }
}

void StartHTTPServerThreads(WBSOServer *server) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  if ((server->Port & PORT_MASK) == server->WBEMPort && !(server->Flags & OPT_ACTIVE_DISCOVERY_OFF))
    StartDiscoveryThreads(server);
  // The handle is tested and stored under the section, so repeated configuration runs do not start
  // a second scheduler.
  if (!server->SchedulerThread && !(server->Flags & OPT_SCHEDULER_OFF))
    server->SchedulerThread =
        OSStartThread("WBSOScheduler", WBSOScheduler, server->StackSize, server);
}

void UpdateIsapiPort(WBSOServer *server, uint32_t old_port) {
  // The address is read byte by byte in memory order: bytes 10, 0, 0, 5 with port 2301 give the
  // prefix /Proxy/10_0_0_5/2301.
  const auto *ip = reinterpret_cast<const uint8_t *>(&server->HostNetIp);
  char old_prefix[60], new_prefix[60], port_text[8];
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    uint32_t port = server->Port & PORT_MASK;
    snprintf(old_prefix, sizeof old_prefix, "/Proxy/%d_%d_%d_%d/%d", ip[0], ip[1], ip[2], ip[3],
             static_cast<int>(old_port));
    snprintf(new_prefix, sizeof new_prefix, "/Proxy/%d_%d_%d_%d/%d", ip[0], ip[1], ip[2], ip[3],
             static_cast<int>(port));
    snprintf(port_text, sizeof port_text, "%d", static_cast<int>(port));
    for (wssvc::WBSOIsapiReference *e = server->Extensions; e; e = e->Next) {
      // With old port 0 every extension is rewritten; otherwise those whose redirect differs from
      // the old prefix keep theirs.
      if (old_port != 0 && OSStricmp(e->Redirect, old_prefix) != 0) continue;
      SERVER_TRACE(DEBUG_PORT, "%s[%dw]: '%s' -> '%s'\n", "UpdateIsapiPort", server->ListenSocket,
                   e->HostInetPort, port_text);
      snprintf(e->Redirect, sizeof e->Redirect, "%s", new_prefix);
      snprintf(e->HostInetPort, sizeof e->HostInetPort, "%s", port_text);
    }
    wssvc::VltWbsoSaveIsapiExtension(server);  // the file matches the list it was saved from
  }
}

namespace {

// The server that answers with 200 on the port confirms the name.
int VerifyProxyCallback(wssvc::HttpClient *client) {
  // Calls for earlier states of the exchange leave VerifyState alone; the finished response
  // decides it.
  if (client->State != wssvc::CLIENT_RESPONSE_DONE) return 1;
  auto *server = static_cast<WBSOServer *>(client->UserObject);
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  server->VerifyState = client->Status == 200 ? 5 : 0;
  return 1;
}

int RegistrationCallback(wssvc::HttpClient *client) {
  auto *server = static_cast<WBSOServer *>(client->UserObject);
  // The registration is dropped as the exchange begins and set again on a 200, so a failed or
  // unanswered request leaves the server unregistered.
  if (client->State == wssvc::CLIENT_ALLOCATED) {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    server->Registered = 0;
  } else if (client->State == wssvc::CLIENT_RESPONSE_DONE && client->Status == 200) {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    server->Registered = 1;
  }
  return 1;
}

}  // namespace

// The /Proxy/Verify and /Proxy/Registration requests go to HostNetIp, this host's own
// address: the server that answers them accepts such reconfiguration requests only from the
// host itself.
uint32_t VerifyProxyServer(WBSOServer *server, uint32_t port, const char *name) {
  if (port == 0) port = current_port(server);
  if (port == 0) return 0;
  // Nothing is bound to the port, so nobody could confirm the name and no request is sent.
  if (VltWbsoIsPortBound(static_cast<int>(port), server) == 0) return 0;
  if (!name) name = server->StartupConfig->Name;
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    // Cleared first, so that a request without an answer does not return the result of an earlier
    // one.
    server->VerifyState = 0;
  }
  const auto *ip = reinterpret_cast<const uint8_t *>(&server->HostNetIp);
  char url[512];
  int n = snprintf(url, sizeof url, "http://%d.%d.%d.%d:%d/Proxy/Verify?Name=", ip[0], ip[1], ip[2],
                   ip[3], static_cast<int>(port));
  std::string full(url, n > 0 ? static_cast<size_t>(n) : 0);
  static const char HEX[] = "0123456789ABCDEF";
  for (const char *p = name; *p; p++) {
    // These two would break up the query string, so they are sent as hex: & (0x26) becomes %26 and
    // = (0x3D) becomes %3D. A space becomes +.
    if (*p == '&' || *p == '=') {
      full += '%';
      full += HEX[(*p >> 4) & 0xF];
      full += HEX[*p & 0xF];
    } else {
      full += *p == ' ' ? '+' : *p;
    }
  }
  // No section is held across the request; the callback takes CS_SERVER itself.
  wssvc::WBSOClientGetUrl(server, full.c_str(), VerifyProxyCallback, server);
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  return server->VerifyState;
}

int RegisterWithMainServer(WBSOServer *server) {
  // A server started with STARTUP_SECOND_RANGE does not register, and its request flag stays as it
  // was.
  if (server->StartupConfig->Flags.get() & STARTUP_SECOND_RANGE) return 0;
  bool asked;
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    asked = (server->Flags & SERVER_REGISTER_REQUESTED) != 0;
    // Read and cleared under one hold of the section, so one request leads to one attempt. A
    // failed attempt is not repeated until the flag is set again.
    server->Flags &= ~SERVER_REGISTER_REQUESTED;
    if (asked) server->Registered = 0;
  }
  if (!asked) return 0;
  const auto *ip = reinterpret_cast<const uint8_t *>(&server->HostNetIp);
  char url[128];
  snprintf(url, sizeof url, "http://%d.%d.%d.%d:%d/Proxy/Registration", ip[0], ip[1], ip[2], ip[3],
           static_cast<int>(server->WBEMPort));
  wssvc::WBSOClientGetUrl(server, url, RegistrationCallback, server);
  return 0;
}

namespace {
// The name field covers bytes 4 to 263 of the 348-byte record.
constexpr size_t RECORD_NAME_OFFSET = 4;
constexpr size_t RECORD_NAME_SIZE = 260;

// The record's name, terminated by us whatever the record holds.
std::string record_name(const uint8_t *record) {
  const char *name = reinterpret_cast<const char *>(record + RECORD_NAME_OFFSET);
  return std::string(name, strnlen(name, RECORD_NAME_SIZE));
}
}  // namespace

void PushExtensionForProxy(uint32_t *root, uint32_t *group, ProcessListNode **list,
                           const uint8_t *record) {
  auto *node = static_cast<ProcessListNode *>(
      VltWbsoCallocMemory(root, group, 1, sizeof(ProcessListNode), TAG, __LINE__));
  // The list keeps its own copy, so the caller may reuse its buffer. Walking to the tail below
  // keeps the records in the order they were pushed.
  memcpy(node->copy, record, PROCESS_RECORD_SIZE);
  node->record = node->copy;
  ProcessListNode **tail = list;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
  SERVER_TRACE(DEBUG_CONFIGURATION, "%s: pushed %s\n", "PushExtensionForProxy",
               record_name(record).c_str());
}

const uint8_t *PopExtensionForProxy(ProcessListNode **list, const uint8_t *previous) {
  if (previous) {
    // The pointer handed out is the copy inside the node, so stepping back by the offset of copy
    // finds the node to free. previous must therefore be exactly what the last call returned, and
    // is not to be used afterwards.
    auto *done = reinterpret_cast<ProcessListNode *>(const_cast<uint8_t *>(previous) -
                                                     offsetof(ProcessListNode, copy));
    VltWbsoFreeMemory(done, TAG, __LINE__);
  }
  // The node taken off the list stays allocated until its record is passed back. A caller that
  // loops until null frees them all; one that stops early still holds the last.
  ProcessListNode *node = *list;
  if (!node) return nullptr;
  *list = node->next;
  SERVER_TRACE(DEBUG_CONFIGURATION, "%s: pop %s\n", "PopExtensionForProxy",
               record_name(node->record).c_str());
  return node->record;
}

}  // namespace wscore
