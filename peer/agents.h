// The list of registered agents (agent_list).
//
// Agents register with MAIL_CONNECT and withdraw with MAIL_DISCONNECT; the stop sequence sends
// every listed agent a stop mail and empties the list. The list is not kept on disk. Only the
// main thread touches it (mail dispatch and the stop sequence).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "runtime/queue.h"

namespace peer {

inline constexpr size_t AGENT_NAME_SIZE = 256;
inline constexpr int AGENT_ARGS = 10;

struct agent_entry {
  int32_t mbox;                // the agent's mailbox: its process id
  char name[AGENT_NAME_SIZE];  // its program name, NUL-terminated
  char *args[AGENT_ARGS];      // start_agent's arguments, null-terminated list
  unsigned char flag;
};

// The list itself, in registration order.
rt::queue_node *&agent_list();

// Registers the sender of the MAIL_CONNECT in mail (length bytes) under the name in its body and
// answers MAIL_ACK in place. Refused (-1, logged) when the sender is not a live process id above
// 1 other than the peer's own; -1 too when the entry cannot be kept or the answer not sent.
[[nodiscard]] int do_connect(unsigned char *mail, int length);

// True when mbox belongs to a registered agent that is still alive (and is neither 1 nor the
// peer itself): the only mailboxes a SET may go to. Any thread.
bool agent_takes_sets(int32_t mbox);

// Removes the agent named in the body of the MAIL_DISCONNECT; no answer. Always 0.
int do_disconnect(const unsigned char *mail, int length);

// Sends a header-only mail with command to every listed agent whose mailbox is above 0 and
// empties the list. 0.
int stop_all_agents(int command);

// 0 when name equals the entry's name exactly (the list's comparator).
int agent_name_compare(const void *name, const void *entry);

// One line per entry on the standard output stream.
void dump_agents();

// Starts the entry's program with its name as argv[0] and its arguments behind it (no shell).
// The child's process id, or -1 when the fork fails.
pid_t start_agent(const agent_entry *entry);

}  // namespace peer
