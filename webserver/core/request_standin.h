// Stand-in for the HTTP request reader and the extension dispatch: reads one request head,
// hands it to the extension chosen by URL prefix and ends the request. HTTP/1.0, one request
// per connection.
#pragma once

namespace wscore {

struct WBSORequest;

// Reads and processes one request on request->Socket; sets Result, KeepAlive and Url.
void VltWbsoParseHttp(WBSORequest *request);

}  // namespace wscore
