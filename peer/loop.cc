#include "peer/loop.h"

#include <unistd.h>

#include "peer/mail.h"
#include "peer/signals.h"
#include "peer/stop.h"

namespace peer {

void peer_mail_loop() {
  for (;;) {
    // A signal that lands just before the receive blocks is seen after the alarm (10 s).
    if (stop_requested()) terminate_peer();
    if (is_terminating() != 0) {
      pause();
      continue;
    }
    int r = read_mail(0, 0, -1, 0);
    if (r == -1 || r == 1) terminate_peer();
  }
}

}  // namespace peer
