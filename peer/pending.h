// Mails kept while a reply is awaited (pending_mail).
//
// First in, first out. The router thread appends during its reply waits; the main loop takes
// them one per pass before it receives anything new. Every call takes the list's mutex, so each
// update is whole with respect to the other thread.
#pragma once

#include <cstddef>

namespace peer {

// Keeps a copy of length bytes. false when the copy cannot be allocated: the mail is lost.
bool pending_push(const unsigned char *mail, int length);

// Moves the oldest mail into buf (capacity cap) and returns its length; -1 when the list is empty.
// A kept mail longer than cap is dropped and the next is tried.
int pending_pop(unsigned char *buf, size_t cap);

int pending_count();

}  // namespace peer
