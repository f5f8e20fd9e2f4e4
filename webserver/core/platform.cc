/*
 * Constant answers that keep no state, so any thread may call them.
 */
#include "webserver/core/platform.h"

namespace wscore {

const char *OSFirstDrive() { return "/"; }
void OSEndDriveList() {}
int OSGetDriveType(const char *) { return OS_DRIVE_FIXED; }

void OSFileSearchYield() {}

}  // namespace wscore
