// Platform answers that the portable library code asks for: no extension libraries, one
// drive "/", no interactive console, a printer that is a plain file, little-endian fields.
#pragma once

#include <cstdint>

namespace wscore {

void *OSLoadLibrary(const char *name);                 // null: never loaded here
void *OSGetProcAddress(void *library, const char *name);  // null
int OSFreeLibrary(void *library);                      // 0

const char *OSFirstDrive();   // "/"
const char *OSNextDrive();    // "/" again; callers stop on their own
void OSEndDriveList();
int OSGetDriveType(const char *root);  // 3, a fixed disk
inline constexpr int OS_DRIVE_FIXED = 3;

int OSConsoleAvailable();  // 0
void OSCloseConsole();
int OSOpenPrinter();        // 1
int OSAllowDefaultAccount();  // 1

uint32_t OSLittleEndian32(uint32_t value);
uint16_t OSLittleEndian16(uint32_t value);

// Called by the file search between files.
void OSFileSearchYield();

}  // namespace wscore
