// Trap mails of the agents (MAIL_TRAP on mailbox 1).
#pragma once

namespace peer {

// Takes the body of a trap mail and the mail's received length. Runs on the main thread.
// Until the trap road is built the mail is accepted and dropped.
void handle_trap_mail(const unsigned char *body, int length);

}  // namespace peer
