#include "webserver/core/platform.h"

namespace wscore {

void *OSLoadLibrary(const char *) { return nullptr; }
void *OSGetProcAddress(void *, const char *) { return nullptr; }
int OSFreeLibrary(void *) { return 0; }

const char *OSFirstDrive() { return "/"; }
const char *OSNextDrive() { return "/"; }
void OSEndDriveList() {}
int OSGetDriveType(const char *) { return OS_DRIVE_FIXED; }

int OSConsoleAvailable() { return 0; }
void OSCloseConsole() {}
int OSOpenPrinter() { return 1; }
int OSAllowDefaultAccount() { return 1; }

uint32_t OSLittleEndian32(uint32_t value) { return value; }
uint16_t OSLittleEndian16(uint32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }

void OSFileSearchYield() {}

}  // namespace wscore
