// Traps: to the peer manager while registered, else mailed and kept until the next registration.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/agentmsg.h"
#include "runtime/framework.h"
#include "runtime/lib.h"
#include "runtime/obj.h"
#include "runtime/vipclib.h"

namespace rt {

const char *trap_mail_command() {
  const char *cmd = std::getenv("SBX_TRAP_MAIL_COMMAND");
  return cmd != nullptr && *cmd != '\0' ? cmd : "/bin/mailx -s 'VELTRA Agent Trap Alert' root";
}

// "Trap-ID=%d\n\n%s" on the heap, or null.
static char *format_trap_text(int32_t trap_id, const char *text, size_t *length) {
  const char *body = text != nullptr ? text : "";
  int n = std::snprintf(nullptr, 0, "Trap-ID=%d\n\n%s", trap_id, body);
  if (n < 0) return nullptr;
  char *out = static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1));
  if (out == nullptr) return nullptr;
  if (std::snprintf(out, static_cast<size_t>(n) + 1, "Trap-ID=%d\n\n%s", trap_id, body) != n) {
    std::free(out);
    return nullptr;
  }
  *length = static_cast<size_t>(n);
  return out;
}

// Mails the text to root and keeps the mail (taking it over) for the next registration. The
// result is the mail command's; -1 when the text could not be made.
static int mail_and_keep(agent_state &s, unsigned char *mail, size_t total, const char *text) {
  char *mail_text = make_mail_text(text);
  if (mail_text == nullptr) {
    std::free(mail);
    return -1;
  }
  int result = send_mail(trap_mail_command(), mail_text);
  std::free(mail_text);

  auto *node = static_cast<queued_trap *>(std::malloc(sizeof(queued_trap)));
  if (node == nullptr) {
    std::free(mail);  // the trap is lost; its mail to root went out
    return result;
  }
  *node = {static_cast<int32_t>(total), mail, nullptr};
  if (s.traps_tail != nullptr)
    s.traps_tail->next = node;
  else
    s.traps_head = node;
  s.traps_tail = node;
  return result;
}

int send_trap(obj_header *obj, const int32_t *item_ids, int id_count, const char *text,
              int32_t trap_id) {
  agent_state &s = agent();
  if (s.traps_disabled != 0) return 0;

  size_t text_length = 0;
  char *trap_text = format_trap_text(trap_id, text, &text_length);
  if (trap_text == nullptr) return -1;

  const bool with_ids = obj != nullptr && id_count > 0 && item_ids != nullptr;
  const size_t ids = with_ids ? static_cast<size_t>(id_count) : 0;
  int32_t index[OBJ_MAX_INDEX] = {};
  int32_t index_count = 0;
  if (with_ids) {
    index_count = obj->index_count.get();
    if (index_count < 0 || index_count > OBJ_MAX_INDEX) index_count = 0;
    for (int32_t i = 0; i < index_count; ++i) index[i] = obj->index[i].get();
  }
  const size_t total = trap_mail_size(ids, text_length);
  auto *mail = total != 0 ? static_cast<unsigned char *>(std::calloc(1, total)) : nullptr;
  if (mail == nullptr) {
    std::free(trap_text);
    return -1;
  }
  trap_mail_fill(mail, total, obj != nullptr ? obj->reg_name : nullptr, trap_id, index, index_count,
                 item_ids, ids, trap_text, text_length);

  int result;
  if (s.queue_handle < 0) {
    result = mail_and_keep(s, mail, total, trap_text);
  } else {
    result = agent_send_msg(s.queue_handle, MAIL_TRAP, mail, total, mbox_next_tid(), PEER_MBOX);
    std::free(mail);
  }
  std::free(trap_text);
  return result;
}

}  // namespace rt
