// The peer manager's side of the mail protocol: receiving and dispatching, sending, reply waits.
//
// read_mail runs on two threads: the main loop reads mailbox 1, the router thread waits for SET
// replies on the peer's own process id. They never take each other's mails (different message
// types); they share only the pending list (pending.h) and the transaction-id counter.
#pragma once

#include <cstdint>

namespace peer {

// How long a reply wait lasts at most.
inline constexpr int REPLY_WAIT_SECONDS = 10;

// Receives one mail and dispatches it.
//   no_wait  non-zero: return at once when nothing is queued.
//   expect   MAIL_ACK together with no_wait 0: a reply wait for the mail with tid key.
//   mailbox  -1 reads mailbox 1; anything else the peer's own process id.
// Result: 1 stop command, -1 receive error or unknown command, MAIL_ACK/MAIL_NAK when one was
// taken, 0 otherwise (nothing queued, the alarm, the end of a reply wait).
int read_mail(uint8_t no_wait, uint8_t expect, int mailbox, int key);

// Fills the header of the mail in buf (destination, queue handle, reply_mbox as sender, a fresh
// transaction id, command) and sends length bytes (20 plus the body already in place). With
// wait, waits up to 10 seconds for the MAIL_ACK on reply_mbox; a MAIL_NAK, a time-out, a receive
// error or the end of the destination process fail, and then every mail still queued for the
// destination is thrown away. 0 or -1.
[[nodiscard]] int write_mail(int dest, int command, unsigned char *buf, int length, uint8_t wait,
                             int reply_mbox);

}  // namespace peer
