// The agent framework: the skeleton of an agent daemon.
//
// An agent supplies a table of three hooks and its object list and calls agent_main from its
// main(). The framework puts the process in the background, installs the signals, drives the
// periodic poll through SIGALRM, registers with the peer manager over the mailboxes (retrying
// under a growing back-off while the peer manager is missing or silent), answers the peer's
// mails while registered, applies SETs in two passes and raises traps.
//
// Everything runs on the agent's one thread. Signal handlers only set flags in agent_state; the
// main loop, whose blocking receive or wait returns on every signal, acts on them. The record
// and the hooks are process-wide and belong to that thread.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>

#include "runtime/queue.h"

namespace rt {

struct SnmpState;
struct obj_header;

// What an agent plugs into the framework. All hooks are called on the agent's thread.
struct agent_hooks {
  int (*agent_init)(int argc, char **argv);  // 0, or non-zero to refuse the start
  int (*agent_poll)();                       // 0, or non-zero to end the agent
  int (*agent_cleanup)();                    // deletes the agent's objects and files; 0
  queue_node **objects;                      // the agent's object list; SETs look here
};

// A trap mail kept while the agent is not registered (malloc'ed, freed once sent).
struct queued_trap {
  int32_t length;
  unsigned char *mail;
  queued_trap *next;
};

// The one process-wide record of an agent, in the order of its fields.
struct agent_state {
  volatile sig_atomic_t poll_due = 0;  // set by the poll alarm, cleared before the poll hook
  uint32_t poll_interval = 30;         // seconds between polls
  int32_t own_mbox = -1;               // the process id once started
  uint8_t ignore_stop = 0;             // set by the agent's start-up
  int32_t sets_disabled = 0;           // 0 enabled, -1 disabled
  int32_t traps_disabled = 0;          // 0 enabled, -1 disabled
  queued_trap *traps_head = nullptr;   // oldest first
  queued_trap *traps_tail = nullptr;
  int32_t queue_handle = -1;                 // the suite's queue while registered, else -1
  uint8_t registered = 0;                    // the peer manager acknowledged the registration
  uint32_t backoff_ticks = 0;                // loop passes since the last registration attempt
  uint32_t backoff = 0;                      // passes to skip before the next attempt
  volatile sig_atomic_t stop_requested = 0;  // SIGINT or SIGTERM arrived
  SnmpState *snmp = nullptr;                 // the SNMP client helpers' state, set at start
  queue_node **objects = nullptr;            // the agent's object list, from its hooks
};

agent_state &agent();
// The program name: argv[0] after its last '/' ("" before main_init).
const char *agent_program_name();

// The process entry point of an agent daemon: ignores SIGHUP and forks. The parent (and the
// process, when the fork fails) returns 0 for main to exit with; the child runs the daemon and
// never returns: it ends through agent_shutdown.
int agent_main(int argc, char **argv, const agent_hooks &hooks);

// Program name, umask 027, own mailbox, the agent's init hook, signals, the poll alarm and the
// first registration attempt. 0, or -1 when the hook or the signals failed.
[[nodiscard]] int main_init(int argc, char **argv);

// SIGCHLD ignored (no zombies, no stop reports), SIGALRM poll_alarm_handler, SIGINT and SIGTERM
// stop_signal_handler, SIGHUP ignored; no restart of interrupted calls. 0 or non-zero (logged).
[[nodiscard]] int init_signals();

// SIGINT and SIGTERM stop_signal_handler, installed before the fork: a stop during the init
// hook (its start delay, its first scan) is kept in stop_requested. 0 or non-zero (logged).
[[nodiscard]] int init_stop_signals();

void poll_alarm_handler(int sig);   // sets poll_due and re-arms the alarm
void stop_signal_handler(int sig);  // sets stop_requested

// Poll flag off, alarm off, the cleanup hook, MAIL_DISCONNECT, exit status 0.
[[noreturn]] void agent_shutdown();

// Sets the poll interval; 0 is taken as 1. Returns 0.
int set_poll_freq(uint32_t seconds);
// Arms the alarm with the poll interval (30 when it is 0).
void arm_poll_alarm();

// One pass of the registration back-off: true when this pass may make an attempt.
bool backoff_allows_attempt(agent_state &s);

// The back-off, then the queue and the peer's answer. 0 when the agent is now registered (the
// traps kept meanwhile are then sent and freed), else -1.
int try_register();
// MAIL_CONNECT and the wait for its reply: 0 when the peer acknowledged, else -1.
int register_with_peer();
// MAIL_DISCONNECT without waiting: the send result.
int deregister_from_peer();

// Fills the mail_header of mail (destination, handle, own mailbox as sender, tid, command) and
// sends the length bytes of the mail. 0 or -1.
int agent_send_msg(int handle, int32_t command, unsigned char *mail, size_t length, int32_t tid,
                   int32_t dest);

// Takes one mail for the agent and acts on it. 0 to stay registered, non-zero to drop the
// registration (stop mails, an unknown command, a receive error).
int agent_read_mail();

// 0 or -1 (the switch then stays) for a value that is neither 0 (enable) nor -1 (disable).
int config_sets(int32_t value);
int config_traps(int32_t value);

// Applies the MAIL_SET of length bytes (header included) to the agent's objects: 0 when
// accepted, -1 when refused. A malformed or out-of-range mail is refused and logged.
int apply_set(const unsigned char *mail, size_t length);

// A SET path the framework does not use: reads the object's file below the registry root,
// refuses an item index beyond its items and writes the record back unchanged. 0 or -1.
int do_set(const unsigned char *mail, size_t length);

// Raises a trap: to the peer manager when registered; else mailed with the trap mail command
// and kept until the next registration. With traps disabled, 0 and nothing happens.
int send_trap(obj_header *obj, const int32_t *item_ids, int id_count, const char *text,
              int32_t trap_id);

// The mail command for traps raised while unregistered: $SBX_TRAP_MAIL_COMMAND, or
// "/bin/mailx -s 'VELTRA Agent Trap Alert' root" when that is unset or empty.
const char *trap_mail_command();

}  // namespace rt
