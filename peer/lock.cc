/*
 * Ties the runtime's run lock to the peer's own lock file.
 */
#include "peer/lock.h"

#include "peer/state.h"

namespace peer {

rt::RunLock peer_lock_take() {
  return rt::take_run_lock("sbxfdtnpeerd.lock", PROGRAM_NAME, "peer manager");
}

}  // namespace peer
