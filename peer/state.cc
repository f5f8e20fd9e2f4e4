#include "peer/state.h"

namespace peer {

// Constant-initialised, so the signal handlers may read it at any time.
static constinit PeerState state;

PeerState &peer_state() { return state; }

}  // namespace peer
