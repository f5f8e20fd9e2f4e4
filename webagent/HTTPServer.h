// The web server inside the web agent's process: started with the agent's start-up record,
// the agent's extension "/webagent" registered with one property per data group, the two
// exported tags, and then the main thread kept waiting until the server is told to shut down.
#pragma once

#include <functional>
#include <string>

#include "webserver/services/extension.h"

namespace wscore {
struct WBSOServer;
struct WBSOStartupConfig;
}  // namespace wscore

namespace wa {

// The extension's entry points, which the registration record carries.
struct ExtensionEntryPoints {
  wssvc::GetExtensionVersionFn GetExtensionVersion = nullptr;
  wscore::HttpExtensionProcFn HttpExtensionProc = nullptr;
  wscore::TerminateExtensionFn TerminateExtension = nullptr;
};

class HTTPServer {
 public:
  // Starts, registers and exports, then blocks until the server is told to shut down; returns
  // at once when the server could not start. started, when given, is called just before the
  // wait with the running flag (the moment the agent can take requests).
  HTTPServer(const std::string &root, const ExtensionEntryPoints &entries,
             const std::function<void(bool running)> &started = {});
  // Shuts the server down unless the shutdown thread has taken the published handle first.
  ~HTTPServer();
  HTTPServer(const HTTPServer &) = delete;
  HTTPServer &operator=(const HTTPServer &) = delete;

  // True when the extension was registered.
  bool IsRunning() const { return running_; }

 private:
  wscore::WBSOServer *handle_ = nullptr;
  bool running_ = false;
};

// The start-up record: Size, Flags 2 (take 2301 first), the name and ExtensionBase
// root + "/webagent"; everything else zero. $SBX_WEB_PORT, when it holds a port number, asks
// for exactly that port instead (private runs and tests beside a server on 2301).
void FillStartupRecord(const std::string &root, wscore::WBSOStartupConfig &config);

// The server the daemon runs, published for the shutdown thread; null while there is none.
// Taking it (exchange with null) makes the caller the one that shuts the server down.
wscore::WBSOServer *TakePublishedServer();

}  // namespace wa
