// Stand-in for the extension control block: what an extension's request entry point sees of a
// request, its termination entry point, and the write to the client.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wscore {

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

// Sends bytes to the request's client; 1 when all were sent.
int WriteClient(WBSORequest *request, const void *bytes, size_t length);

}  // namespace wscore
