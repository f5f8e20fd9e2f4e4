#include "peer/agents.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

#include "peer/mail.h"
#include "peer/state.h"
#include "runtime/log.h"
#include "runtime/process.h"
#include "runtime/vipc.h"
#include "runtime/vipclib.h"

namespace peer {

rt::queue_node *&agent_list() {
  static rt::queue_node *list = nullptr;
  return list;
}

int agent_name_compare(const void *name, const void *entry) {
  return std::strcmp(static_cast<const char *>(name),
                     static_cast<const agent_entry *>(entry)->name);
}

// The body of a connect or disconnect mail as a name: copied by length, cut at its first NUL and
// at AGENT_NAME_SIZE - 1 characters, always terminated.
static void body_name(const unsigned char *mail, int length, char (&name)[AGENT_NAME_SIZE]) {
  name[0] = '\0';
  if (length <= static_cast<int>(rt::MAIL_HEADER_SIZE)) return;
  size_t body = static_cast<size_t>(length) - rt::MAIL_HEADER_SIZE;
  const char *text = reinterpret_cast<const char *>(mail + rt::MAIL_HEADER_SIZE);
  size_t n = strnlen(text, body < sizeof name - 1 ? body : sizeof name - 1);
  std::memcpy(name, text, n);
  name[n] = '\0';
}

// The mailboxes of the listed agents, for the router thread's SET checks: the list itself is
// the main thread's alone.
static std::mutex g_mbox_lock;
static std::multiset<int32_t> g_mboxes;  // guarded by g_mbox_lock

static void note_mbox(int32_t old_mbox, int32_t new_mbox) {
  std::lock_guard<std::mutex> hold(g_mbox_lock);
  if (old_mbox != 0) {
    auto it = g_mboxes.find(old_mbox);
    if (it != g_mboxes.end()) g_mboxes.erase(it);
  }
  if (new_mbox != 0) g_mboxes.insert(new_mbox);
}

// A mailbox an agent may register: a live process id, not init's, not the peer's own.
static bool agent_mbox_ok(int32_t mbox) {
  if (mbox <= 1 || mbox == peer_state().own_pid) return false;
  return kill(mbox, 0) == 0 || errno == EPERM;
}

bool agent_takes_sets(int32_t mbox) {
  {
    std::lock_guard<std::mutex> hold(g_mbox_lock);
    if (g_mboxes.count(mbox) == 0) return false;
  }
  return agent_mbox_ok(mbox);
}

int do_connect(unsigned char *mail, int length) {
  rt::mail_header h;
  std::memcpy(&h, mail, sizeof h);
  char name[AGENT_NAME_SIZE];
  body_name(mail, length, name);
  const int32_t sender = h.sender.get();
  if (!agent_mbox_ok(sender)) {
    rt::agentlog_printf("%s: do_connect: no available mbox: %s  (PEER4021)\n", PROGRAM_NAME, name);
    return -1;
  }

  auto *entry = static_cast<agent_entry *>(rt::queue_find(agent_list(), name, agent_name_compare));
  if (entry == nullptr) {
    entry = new (std::nothrow) agent_entry{};
    if (entry == nullptr) return -1;
    std::memcpy(entry->name, name, sizeof name);
    if (rt::queue_insert(&agent_list(), entry, rt::QUEUE_TAIL) == nullptr) {
      delete entry;
      return -1;
    }
  }
  note_mbox(entry->mbox, sender);
  entry->mbox = sender;

  // The answer is the request turned round: handle and tid stay as received.
  h.dest.set(sender);
  h.sender.set(PEER_MBOX);
  h.command.set(rt::MAIL_ACK);
  std::memcpy(mail, &h, sizeof h);
  if (rt::mbox_send(peer_state().queue, mail, rt::MAIL_HEADER_SIZE) < 0) return -1;
  rt::agentlog_printf("[sbxfdtnpeer] Connect agent:     %15s\n", entry->name);
  return 0;
}

int do_disconnect(const unsigned char *mail, int length) {
  char name[AGENT_NAME_SIZE];
  body_name(mail, length, name);
  auto *entry =
      static_cast<agent_entry *>(rt::queue_remove_match(&agent_list(), name, agent_name_compare));
  if (entry != nullptr) {
    rt::agentlog_printf("[sbxfdtnpeer] Disconnect agent:  %15s\n", entry->name);
    note_mbox(entry->mbox, 0);
    delete entry;
  }
  return 0;
}

int stop_all_agents(int command) {
  while (auto *entry =
             static_cast<agent_entry *>(rt::queue_remove(&agent_list(), rt::QUEUE_HEAD))) {
    note_mbox(entry->mbox, 0);
    if (entry->mbox > 0) {
      unsigned char mail[rt::MAIL_HEADER_SIZE];
      (void)write_mail(entry->mbox, command, mail, sizeof mail, 0, PEER_MBOX);
    }
    delete entry;
  }
  return 0;
}

void dump_agents() {
  rt::queue_node *cursor = agent_list();
  while (auto *entry =
             static_cast<agent_entry *>(rt::queue_get(agent_list(), &cursor, rt::QUEUE_GET_NEXT)))
    rt::agentlog_fprintf(stdout, "agent: \"%s\" mbox=%d\n", entry->name, entry->mbox);
}

pid_t start_agent(const agent_entry *entry) {
  char *argv[AGENT_ARGS + 2] = {};
  argv[0] = const_cast<char *>(entry->name);
  for (int i = 0; i < AGENT_ARGS && entry->args[i] != nullptr; ++i) argv[i + 1] = entry->args[i];

  pid_t pid = -1;
  int err = rt::spawn_program(entry->name, argv, &pid);
  if (err == 0) return pid;
  // The spawn reports a program that cannot be run apart from a process that cannot be made.
  if (err == ENOENT || err == EACCES || err == ENOEXEC || err == ENOTDIR || err == ELOOP ||
      err == ENAMETOOLONG || err == ETXTBSY)
    rt::agentlog_printf("%s: Can't exec agent: %s  (PEER4024)\n", PROGRAM_NAME, entry->name);
  else
    rt::agentlog_printf("%s: Can't fork agent: %s  (PEER4025)\n", PROGRAM_NAME, entry->name);
  return -1;
}

}  // namespace peer
