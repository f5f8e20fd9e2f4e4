// Between the miscellaneous group and its status array builder (mibstatus.cc); nothing else
// calls these.
#pragma once

namespace hostagent {

// The miscellaneous group's condition value (1 at creation, then 2).
int misc_condition();

// Forgets that the one community refresh after a time-out was spent.
void mib_status_forget();

}  // namespace hostagent
