#include "webagent/ShutdownThread.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/log.h"
#include "webagent/HTTPServer.h"
#include "webagent/PageRoad.h"
#include "webserver/core/server_startup.h"

namespace wa {

namespace {

// A binary semaphore: taken by the main thread at start, released by a signal handler, which
// may run on any thread (a mutex may be unlocked only by its owner, and not in a handler).
sem_t shutdown_lock;

// The 16 KB a 32-bit build gives this thread hold the whole server shutdown there; 64-bit
// frames, and a sanitizer's, need more room.
constexpr size_t SHUTDOWN_THREAD_STACK = 16384 * 8;

UninitializeFn uninitialize_agent = nullptr;

void *shutdown_t_main(void *) {
  sigset_t all;
  if (sigfillset(&all) != 0) {
    rt::agentlog_printf("shutdown_t_main: sigfillset call failed.\n");
    return nullptr;
  }
  if (pthread_sigmask(SIG_BLOCK, &all, nullptr) != 0) {
    rt::agentlog_printf("shutdown_t_main: pthread_sigmask call failed.\n");
    return nullptr;
  }
  while (sem_wait(&shutdown_lock) != 0 && errno == EINTR) {
  }
  ShuttingDown.store(true);
  sleep(1);  // running requests see the flag and end
  rt::agentlog_printf("Terminating Veltra Web Agent...\n");
  if (wscore::WBSOServer *server = TakePublishedServer()) wscore::WBSOShutdownHTTPServer(server);
  if (uninitialize_agent) uninitialize_agent();
  rt::agentlog_printf("Done\n");
  exit(0);
}

int install(int signal_number, void (*handler)(int), int flags, const char *name) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  if (sigaction(signal_number, &action, nullptr) == 0) return 0;
  rt::agentlog_printf("Can't init signal %s(%d)\n", name, signal_number);
  return 1;
}

void say(const char *text) {
  size_t left = strlen(text);
  while (left > 0) {
    ssize_t n = write(STDOUT_FILENO, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

bool InitShutdownLock() {
  if (sem_init(&shutdown_lock, 0, 0) == 0) return true;
  rt::agentlog_printf("pthread_mutex_init (shutdown_lock) call failed.\n");
  return false;
}

bool StartShutdownThread(UninitializeFn uninitialize) {
  uninitialize_agent = uninitialize;
  pthread_attr_t attr;
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0 &&
                 pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                 pthread_attr_setstacksize(
                     &attr, std::max<size_t>(SHUTDOWN_THREAD_STACK, PTHREAD_STACK_MIN)) == 0 &&
                 pthread_create(&thread, &attr, shutdown_t_main, nullptr) == 0;
  pthread_attr_destroy(&attr);
  if (!started) rt::agentlog_printf("pthread_create (shutdown_t_main) call failed\n");
  return started;
}

int InstallSignalHandlers() {
  if (install(SIGCHLD, SIG_IGN, SA_NOCLDSTOP | SA_NOCLDWAIT, "SIGCLD")) return 1;
  if (install(SIGINT, SignalShutdown, 0, "SIGINT")) return 1;
  if (install(SIGTERM, SignalShutdown, 0, "SIGTERM")) return 1;
  if (install(SIGHUP, SIG_IGN, 0, "SIGHUP")) return 1;
  if (install(SIGUSR1, do_toggle_displayfilename, 0, "SIGUSR1")) return 1;
  return 0;
}

void SignalShutdown(int) {
  int saved = errno;
  sem_post(&shutdown_lock);  // async-signal-safe; the thread waits once, so more posts are idle
  errno = saved;
}

void do_toggle_displayfilename(int) {
  int saved = errno;
  if (DisplayFilename.load() == SWITCH_ON) {
    DisplayFilename.store(0);
    say("do_toggle_displayfilename:  DisplayFilename DISABLED! \n");
  } else {
    DisplayFilename.store(SWITCH_ON);
    say("do_toggle_displayfilename:  DisplayFilename ENABLED! \n");
  }
  errno = saved;
}

}  // namespace wa
