// Request processing: a parsed request is authenticated, handed to the extension that owns its
// URL through its control block (or answered with a file or the default page), then cleaned
// up and closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "webserver/core/isapi.h"

namespace wssvc {
struct WBSOIsapiReference;
}

namespace wscore {

struct WBSORequest;

// Extension flags that dispatch looks at (the rest are in http_request.h).
inline constexpr uint32_t EXTENSION_RAW = 0x1;           // takes unrecognised methods
inline constexpr uint32_t EXTENSION_SYNC_BY_NAME = 0x4;  // serialise by the extension's name
inline constexpr uint32_t EXTENSION_SYNC_BY_URL = 0x8;   // serialise by the URL

inline constexpr int TRANSACTION_WAIT_SECONDS = 600;

// Processes one parsed request; the result of the last step that ran (the extension's result,
// a send result, or 0). Every request with a recognised method ends with its connection
// closed; for an unrecognised one the connection thread decides.
uint32_t ProcessHttpRequest(WBSORequest *request);

// Maps url (null: the request's own URL, whose PATH_TRANSLATED and mapped URL are then set) to
// a path below the extension's UrlBase; the path also goes to out (RESPONSE_FILE_MAX + 1 bytes)
// when given. 1 when an extension was given, else 0.
int VltWbsoMapUrlToPath(WBSORequest *request, wssvc::WBSOIsapiReference *extension, const char *url,
                        char *out);

// The text by which requests of the same transaction are serialised, or null.
const char *GetTransactionName(WBSORequest *request);
// 1 while an older active request blocks this one: it has no URL yet, or its URL begins with
// name (case ignored), and the deadline (a time() value) has not passed. trace: write the first
// trace line of a wait.
int CheckForActiveRequestBlock(WBSORequest *request, const char *name, time_t deadline, int trace);

// Waits while CheckForActiveRequestBlock holds the request (600 seconds at most), yielding
// between checks; no lock is held while waiting.
void WaitForTransaction(WBSORequest *request);

// Extensions that another server process of the host registered (their registry entry points to
// that process through its "/Proxy/..." redirect) are served by forwarding the request there.
// The forwarding installs its handler here; without one such a request is answered 404. The
// handler answers the request through the block and returns the request's result.
using ForeignExtensionFn = uint32_t (*)(IsapiECB *ecb, wssvc::WBSOIsapiReference *extension);
void SetForeignExtensionHandler(ForeignExtensionFn handler);
// 1 when the entry belongs to another server process.
int IsForeignExtension(WBSORequest *request, const wssvc::WBSOIsapiReference *extension);

}  // namespace wscore
