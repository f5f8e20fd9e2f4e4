// Stand-in for request processing and extension dispatch, enough for the reader and the writer
// to serve real clients: the status preset, the extension chosen by URL prefix, the default
// response and the closing clean-up.
#pragma once

#include <cstdint>

namespace wscore {

struct WBSORequest;

// Processes one parsed request; the extension's result, or 0. Every request with a recognised
// method ends with its connection closed.
uint32_t ProcessHttpRequest(WBSORequest *request);

}  // namespace wscore
