// The optional process event of a host that waits until its last server is gone.
#pragma once

#include "webserver/core/event.h"

namespace wscore {

// Creates the critical sections, the event in a pool root of its own and (only in debug mode)
// the debug file.
void CreateGlobalServerEvent();
// Signals the event when it exists.
void SignalGlobalServerEvent();
// The event, or null.
OSEvent GetGlobalServerEvent();
// Waits on the event, then closes it.
void WaitGlobalServerEvent();
// Closes the event and releases the critical sections.
void CloseGlobalServerEvent();

}  // namespace wscore
