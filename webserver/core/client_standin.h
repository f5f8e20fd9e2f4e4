// Stand-in for the outgoing HTTP client: the verification and registration exchanges with the
// main server process see no answer until the client exists.
#pragma once

namespace wscore {

// HTTP status of a GET of url; 0 when there is no answer.
inline int ClientGetStatus(const char *url) {
  (void)url;
  return 0;
}

}  // namespace wscore
