// Stand-in for the extension registry and the extension control block: an extension is a URL
// prefix with a request entry point and a termination entry point. Only what start-up,
// shutdown, the port update and the request stand-in need.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wscore {

struct WBSOServer;
struct WBSORequest;

// What an extension sees of one request.
struct ExtensionCall {
  WBSORequest *ConnID;
  const char *Method;
  const char *Url;
  const char *Query;  // "" when none
};

using HttpExtensionProcFn = uint32_t (*)(ExtensionCall *call);
using TerminateExtensionFn = int (*)(uint32_t flags);

// A registry entry in the server's pool; list under section 2.
struct WBSOIsapiReference {
  WBSOIsapiReference *Next;
  char Name[260];  // URL prefix
  HttpExtensionProcFn HttpExtensionProc;
  TerminateExtensionFn TerminateExtension;
  char Redirect[60];
  char HostInetPort[8];
};

// Registers an extension; 0, or 2 for a null server or an empty name.
int WBSORegisterIsapiExtension(WBSOServer *server, const char *name, HttpExtensionProcFn proc,
                               TerminateExtensionFn terminate);

// The extension whose Name is the longest prefix of url (case ignored), or null.
WBSOIsapiReference *FindExtension(WBSOServer *server, const char *url);

// Sends bytes to the request's client; 1 when all were sent.
int WriteClient(WBSORequest *request, const void *bytes, size_t length);

// Saving this process's extension file waits for the registry.
inline void VltWbsoSaveIsapiExtension(WBSOServer *) {}

}  // namespace wscore
