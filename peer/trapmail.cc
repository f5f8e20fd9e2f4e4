/*
 * Discards each trap mail without reading its body or length.
 */
#include "peer/trapmail.h"

namespace peer {

void handle_trap_mail(const unsigned char *, int) {}

}  // namespace peer
