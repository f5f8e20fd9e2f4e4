// Calls into the operating-system layer, the allocator and the debug output that the server
// start-up uses. Temporary: replaced by those modules' own headers.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace wscore {

// Declares the calls through which server start-up reaches threads, pooled memory, debug output
// and sockets. The semaphore type stays incomplete here, so callers can only pass its pointer
// between create, signal, wait and close. Memory is addressed by a root and a group, which the
// allocating calls take by pointer because they may fill in a new number; the clearing calls take
// them by value. Critical sections are plain numbers that have to be entered and left in pairs.
struct MutexSemaphore;
struct WBSOServer;

void OSInitializeCriticalSections(const char *tag, int line);
void OSCriticalSection(uint32_t n, const char *tag, int line);
void OSEndCriticalSection(uint32_t n, const char *tag, int line);
uintptr_t OSStartThread(const char *name, void *(*entry)(void *), uint32_t stack, void *arg);
[[noreturn]] void OSEndThread(const char *name);
void OSSleep(uint32_t ms);
MutexSemaphore *OSCreateSemaphoreEvent(uint32_t *root, uintptr_t *group, const char *tag, int line);
void OSSignalSemaphoreEvent(MutexSemaphore *ev, const char *tag, int line);
void OSWaitForSemaphoreEvent(MutexSemaphore *ev, const char *tag, int line);
void OSCloseSemaphoreEvent(MutexSemaphore **ev, const char *tag, int line);

void *VltWbsoCallocMemory(uint32_t *root, uintptr_t *group, size_t count, size_t size,
                          const char *src, int line);
void VltWbsoFreeMemory(void *p, const char *src, int line);
void VltWbsoClearPool(uint32_t root, uintptr_t group, const char *src, int line);
void VltWbsoFreePools(uint32_t root, const char *src, int line);
void VltWbsoNamePool(uint32_t root, uintptr_t group, const char *name, const char *src, int line);
void VltWbsoReleaseMemoryPool(uint32_t seconds, const char *src, int line);
uint32_t VltWbsoPoolCount(uint32_t root);

// The attribute lets the compiler check the arguments against the format string.
int DebugPrint(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Returns the bits of mask that are switched on, not 1: asking for 0x210 while only 0x200 is on
// gives 0x200.
uint32_t DebugCategoryEnabled(uint32_t mask);
void DebugOpen(const char *console, const char *file, int mode);
void DebugOff();
void DebugToggleCategory(const char *text);
void DebugShowCategories();
void DebugEnablePrinter();

int OSStartupSockets();
int OSCleanupSockets();
int Error(const char *function);
void closesocket(int s);
int OSBind(int s, const sockaddr *a, socklen_t n);
int AreWeListening(int port, WBSOServer *server);
int VltWbsoIsPortBound(int port, WBSOServer *server);
void WaitTillNetworkUp(WBSOServer *server);
// The result points to storage that a later lookup may overwrite, so copy what is needed first.
hostent *OSGetHostByName(const char *name);
char *OSGetHostName(char *buf, size_t n);

int OSStrnicmp(const char *a, const char *b, size_t n);
int OSStricmp(const char *a, const char *b);
int OSCreateDirectory(const char *path);
void EncodeBase32(uint32_t number, char *buf, int digits);
void CreateUniqueId(char *buf);
const char *OSGetDefaultLanguage();

// Each category is a single bit, so several can be joined with | in one test. The values have to
// match the table in DebugToggleCategory.
inline constexpr uint32_t DBG_THREADS = 0x8;
inline constexpr uint32_t DBG_SOCKET = 0x10;
inline constexpr uint32_t DBG_STARTUP = 0x80;
inline constexpr uint32_t DBG_INFORMATION = 0x100;
inline constexpr uint32_t DBG_BASIC = 0x200;
inline constexpr uint32_t DBG_PORT = 0x400;
inline constexpr uint32_t DBG_CONFIGURATION = 0x1000;
inline constexpr uint32_t DBG_SHUTDOWN = 0x200000;

}  // namespace wscore
