// Thin forms of the operating-system layer, allocator and debug output calls the server
// start-up makes. Temporary: replaced by those modules.
#include "webserver/core/deps_pending.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "webserver/core/server.h"
#include "webserver/core/startup_config.h"

namespace wscore {

// Puts threads, locks, semaphores, pooled memory, debug output and socket helpers on top of POSIX
// calls. Three pieces of shared state stand behind them: the numbered sections, set up on first
// use; the memory roots, guarded by pool_lock; and the debug settings, guarded by debug_lock.
// Semaphores live in pool memory, so they have to be closed before their group or root is cleared.
// Unique ids are built from the base-32 encoder and a counter kept under section 3.
struct MutexSemaphore {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  uint32_t count;
};

namespace {

pthread_mutex_t sections[9];
std::once_flag sections_once;

std::mutex pool_lock;
// Clearing a group frees its blocks but leaves a time stamp in idle, which stands for a pool that
// can be reused. No memory hangs on the stamp; it only affects the count.
struct Root {
  std::map<uintptr_t, std::vector<void *>> groups;
  std::vector<time_t> idle;  // cleared groups kept for reuse, with the time they were cleared
};
std::map<uint32_t, Root> roots;
uintptr_t next_group = 1;

std::mutex debug_lock;
std::string debug_file;
bool debug_on = false;
uint32_t debug_mask = 0x200;

}  // namespace

// May be called any number of times and from several threads; call_once lets just the first call
// set up the mutexes.
void OSInitializeCriticalSections(const char *, int) {
  std::call_once(sections_once, [] {
    for (auto &m : sections) pthread_mutex_init(&m, nullptr);
  });
}
// Sections run from 0 to 8; a higher number locks nothing, and the end call skips it in the same
// way. The mutexes are not recursive, so a thread must not enter a section it already holds.
void OSCriticalSection(uint32_t n, const char *, int) {
  OSInitializeCriticalSections(nullptr, 0);
  if (n < 9) pthread_mutex_lock(&sections[n]);
}
void OSEndCriticalSection(uint32_t n, const char *, int) {
  if (n < 9) pthread_mutex_unlock(&sections[n]);
}

// The thread is detached, so it cannot be joined and frees its resources when it ends. The
// requested stack is 65536 bytes whatever the caller passes, so large buffers do not belong on it.
// Returns 0 on failure.
uintptr_t OSStartThread(const char *, void *(*entry)(void *), uint32_t, void *arg) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 65536);
  pthread_t t;
  int rc = pthread_create(&t, &attr, entry, arg);
  pthread_attr_destroy(&attr);
  return rc == 0 ? static_cast<uintptr_t>(t) : 0;
}
void OSEndThread(const char *) { pthread_exit(nullptr); }
void OSSleep(uint32_t ms) {
  if (ms == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The memory comes zeroed, so count starts at 0 and the first wait blocks until a signal arrives.
MutexSemaphore *OSCreateSemaphoreEvent(uint32_t *root, uintptr_t *group, const char *, int) {
  auto *ev = static_cast<MutexSemaphore *>(
      VltWbsoCallocMemory(root, group, 1, sizeof(MutexSemaphore), "threads", 0));
  pthread_mutex_init(&ev->mutex, nullptr);
  pthread_cond_init(&ev->cond, nullptr);
  return ev;
}
void OSSignalSemaphoreEvent(MutexSemaphore *ev, const char *, int) {
  if (!ev) return;
  pthread_mutex_lock(&ev->mutex);
  if (ev->count == 0) pthread_cond_signal(&ev->cond);
  // Signals are counted, not lost: three sent before anyone waits let the next three waits pass
  // without blocking.
  ev->count++;
  pthread_mutex_unlock(&ev->mutex);
}
void OSWaitForSemaphoreEvent(MutexSemaphore *ev, const char *, int) {
  if (!ev) return;
  pthread_mutex_lock(&ev->mutex);
  while (ev->count == 0) pthread_cond_wait(&ev->cond, &ev->mutex);
  ev->count--;
  pthread_mutex_unlock(&ev->mutex);
}
// No thread may still be waiting on the event, since its mutex and condition are destroyed here.
void OSCloseSemaphoreEvent(MutexSemaphore **ev, const char *, int) {
  if (!ev || !*ev) return;
  pthread_mutex_destroy(&(*ev)->mutex);
  pthread_cond_destroy(&(*ev)->cond);
  VltWbsoFreeMemory(*ev, "threads", 0);
  *ev = nullptr;
}

// A root of 0 is replaced by the lowest free number from 1 to 49. A null group means group 0, a
// group of -1 asks for a new id, which is written back, and other values are used as they are.
// Running out of roots or memory aborts, so the result is never null.
void *VltWbsoCallocMemory(uint32_t *root, uintptr_t *group, size_t count, size_t size,
                          const char *, int) {
  std::lock_guard<std::mutex> g(pool_lock);
  if (*root == 0) {
    uint32_t r = 1;
    while (r < 50 && roots.count(r)) r++;
    if (r >= 50) abort();
    *root = r;
  }
  Root &rt = roots[*root];
  uintptr_t gid = group ? *group : 0;
  if (gid == static_cast<uintptr_t>(-1)) {
    gid = next_group++;
    if (!rt.idle.empty()) rt.idle.pop_back();  // a kept pool serves the new group
    if (group) *group = gid;
  }
  // A zero count or size is raised to 1, because calloc may return null for an empty request and
  // that would abort.
  void *p = calloc(count ? count : 1, size ? size : 1);
  if (!p) abort();
  rt.groups[gid].push_back(p);
  return p;
}
// Searches the groups of all roots for the pointer; one that is not found there is left alone, not
// freed. A group emptied this way stays and still counts as a pool.
void VltWbsoFreeMemory(void *p, const char *, int) {
  if (!p) return;
  std::lock_guard<std::mutex> g(pool_lock);
  for (auto &[r, rt] : roots)
    for (auto &[gid, blocks] : rt.groups)
      for (auto it = blocks.begin(); it != blocks.end(); ++it)
        if (*it == p) {
          free(p);
          blocks.erase(it);
          return;
        }
}
void VltWbsoClearPool(uint32_t root, uintptr_t group, const char *, int) {
  std::lock_guard<std::mutex> g(pool_lock);
  auto r = roots.find(root);
  if (r == roots.end()) return;
  auto it = r->second.groups.find(group);
  if (it == r->second.groups.end()) return;
  for (void *p : it->second) free(p);
  r->second.groups.erase(it);
  r->second.idle.push_back(time(nullptr));
}
void VltWbsoFreePools(uint32_t root, const char *, int) {
  std::lock_guard<std::mutex> g(pool_lock);
  auto r = roots.find(root);
  if (r == roots.end()) return;
  for (auto &[gid, blocks] : r->second.groups)
    for (void *p : blocks) free(p);
  roots.erase(r);
}
void VltWbsoNamePool(uint32_t, uintptr_t, const char *, const char *, int) {}
// With seconds at 60, a pool cleared at time 1000 is kept at 1060 and dropped at 1061.
void VltWbsoReleaseMemoryPool(uint32_t seconds, const char *, int) {
  std::lock_guard<std::mutex> g(pool_lock);
  time_t now = time(nullptr);
  for (auto &[r, rt] : roots) {
    std::vector<time_t> kept;
    for (time_t t : rt.idle)
      if (t + static_cast<time_t>(seconds) >= now) kept.push_back(t);
    rt.idle = kept;
  }
}
// Of three groups, clearing one leaves 2 in use and 1 idle, still 3; the next new group takes the
// idle one's place.
uint32_t VltWbsoPoolCount(uint32_t root) {
  std::lock_guard<std::mutex> g(pool_lock);
  auto r = roots.find(root);
  if (r == roots.end()) return 0;
  return static_cast<uint32_t>(r->second.groups.size() + r->second.idle.size());
}

// Opens and closes the file for each call, so the text has left the process's buffers when it
// returns. Gives 0 while output is off and -1 when the file cannot be opened.
int DebugPrint(const char *fmt, ...) {
  std::lock_guard<std::mutex> g(debug_lock);
  if (!debug_on || debug_file.empty()) return 0;
  FILE *f = fopen(debug_file.c_str(), "ae");
  if (!f) return -1;
  va_list ap;
  va_start(ap, fmt);
  int n = vfprintf(f, fmt, ap);
  va_end(ap);
  fclose(f);
  return n;
}
uint32_t DebugCategoryEnabled(uint32_t mask) {
  std::lock_guard<std::mutex> g(debug_lock);
  return debug_mask & mask;
}
void DebugOpen(const char *, const char *file, int) {
  std::lock_guard<std::mutex> g(debug_lock);
  // While output is on, a second open changes nothing, not even the file name. After DebugOff, a
  // null file resumes the earlier one.
  if (debug_on) return;
  if (file) debug_file = file;
  debug_on = true;
}
void DebugOff() {
  std::lock_guard<std::mutex> g(debug_lock);
  debug_on = false;
}
// Text may be the start of a name, and the first match in table order wins: "mem" flips memory,
// not memorysummary. Flipping socket turns 0x200 into 0x210, and a second time turns it back.
void DebugToggleCategory(const char *text) {
  static const struct {
    const char *name;
    uint32_t bit;
  } cats[] = {{"memory", 0x1},        {"http", 0x2},          {"isapi", 0x4},
              {"threads", 0x8},       {"socket", 0x10},       {"httpsummary", 0x20},
              {"client", 0x40},       {"startup", 0x80},      {"information", 0x100},
              {"basic", 0x200},       {"port", 0x400},        {"memorysummary", 0x800},
              {"configuration", 0x1000}, {"shutdown", 0x200000}};
  if (!text || !*text) return;
  std::lock_guard<std::mutex> g(debug_lock);
  for (auto &c : cats)
    if (strncasecmp(c.name, text, strlen(text)) == 0) {
      debug_mask ^= c.bit;
      return;
    }
}
void DebugShowCategories() {}
void DebugEnablePrinter() {}

// With SIGPIPE ignored, writing to a connection the peer has closed fails with an error instead of
// ending the process.
int OSStartupSockets() { return signal(SIGPIPE, SIG_IGN) == SIG_ERR ? errno : 0; }
int OSCleanupSockets() { return 0; }
int Error(const char *) {
  // Has to be called straight after the failing call, before another one changes errno. The listed
  // values are reported as 0, as if nothing had failed.
  int e = errno;
  switch (e) {
    case 2: case 22: case 24: case 71: case 104: return 0;
    default: return e;
  }
}
void closesocket(int s) {
  if (s < 0) return;
  // Ends the connection itself, even when another descriptor still refers to the same socket;
  // close alone would not.
  shutdown(s, SHUT_RDWR);
  close(s);
}
int OSBind(int s, const sockaddr *a, socklen_t n) {
  int one = 1;
  // Allows binding while old connections on the port are still in TIME_WAIT, for example after a
  // restart.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  return bind(s, a, n);
}
// fallback must already be in network byte order. The configured address replaces it only when
// STARTUP_USE_HOST_ADDRESS is set.
static sockaddr_in probe_address(int port, WBSOServer *server, uint32_t fallback) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = fallback;
  if (server && server->StartupConfig &&
      (server->StartupConfig->Flags.get() & STARTUP_USE_HOST_ADDRESS))
    a.sin_addr.s_addr = inet_addr(server->StartupConfig->Address);
  return a;
}
int AreWeListening(int port, WBSOServer *server) {
  if (!server || !server->StartupConfig) return 0;
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in a = probe_address(port, server, htonl(INADDR_LOOPBACK));
  int rc = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
  // Kept before close, which may change errno. A refused connection gives 0, while the three
  // errors below count as listening.
  int e = errno;
  close(s);
  return rc == 0 || e == ETIMEDOUT || e == EACCES || e == EADDRINUSE;
}
// The result is that of a trial bind: 0 when it succeeded, -1 when it failed.
int VltWbsoIsPortBound(int port, WBSOServer *server) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in a = probe_address(port, server, htonl(INADDR_ANY));
  int rc = OSBind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
  close(s);
  return rc;
}
// Returns either when a socket can be created or when shutdown is flagged, so the caller has to
// check the flag to tell which.
void WaitTillNetworkUp(WBSOServer *server) {
  for (;;) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0) {
      close(s);
      return;
    }
    if (server->Flags & SRV_SHUT_DOWN) return;
    sleep(1);
  }
}
hostent *OSGetHostByName(const char *name) { return gethostbyname(name); }
char *OSGetHostName(char *buf, size_t n) {
  struct utsname u;
  if (uname(&u) != 0) u.nodename[0] = '\0';
  snprintf(buf, n, "%s", u.nodename);
  return buf;
}

int OSStrnicmp(const char *a, const char *b, size_t n) { return strncasecmp(a, b, n); }
int OSStricmp(const char *a, const char *b) { return strcasecmp(a, b); }
int OSCreateDirectory(const char *path) {
  int rc = mkdir(path, 0775);
  // mkdir's mode is reduced by the umask: 022 would turn 0775 into 0755, and chmod restores it. A
  // directory that already existed is not touched.
  if (rc == 0) chmod(path, 0775);
  return rc;
}
// Writes the lowest five bits last and drops what does not fit: 33 in two digits gives "11". buf
// needs digits + 1 bytes.
void EncodeBase32(uint32_t number, char *buf, int digits) {
  static const char D[] = "0123456789ABCDEFGHJKLMNPQRSTVWXY";
  for (int i = digits - 1; i >= 0; i--) {
    buf[i] = D[number & 31];
    number >>= 5;
  }
  buf[digits] = '\0';
}
// Six digits hold the low 30 bits of the time and two the low 10 bits of the counter, so the
// counter part repeats after 1024 ids. buf needs 9 bytes, and the caller must not hold section 3.
void CreateUniqueId(char *buf) {
  static uint32_t counter = 0;
  char t[8], c[4];
  EncodeBase32(static_cast<uint32_t>(time(nullptr)), t, 6);
  OSCriticalSection(3, "file", __LINE__);
  EncodeBase32(counter++, c, 2);
  OSEndCriticalSection(3, "file", __LINE__);
  snprintf(buf, 9, "%6.6s%2.2s", t, c);
}
const char *OSGetDefaultLanguage() {
  const char *lang = getenv("LANG");
  return lang && strncasecmp(lang, "jp", 2) == 0 ? "jpn" : "ENG";
}

}  // namespace wscore
