/*
 * Converts SET and trap requests to and from flat mail bytes. Each fill builds the fixed body in a
 * zeroed local struct, copies it in behind the mail header, then appends the variable part. Each
 * decode copies the body out and checks the lengths and counts it relies on against the received
 * size before it sets the result. Decoded results point into the mail buffer, so that buffer must
 * outlive them.
 */
#include "runtime/agentmsg.h"

#include <cstring>

namespace rt {

static bool name_terminated(const char *name) {
  // The search stops at OBJ_NAME_SIZE, so a name without a NUL is refused before it is read as a C
  // string.
  return std::memchr(name, '\0', OBJ_NAME_SIZE) != nullptr;
}

// Copies the word out because ids is a plain byte pointer with no promised alignment. There is no
// bounds check: i must be below id_count.
int32_t TrapMail::id(size_t i) const {
  le_i32 v;
  std::memcpy(&v, ids + 4 * i, sizeof v);
  return v.get();
}

bool set_mail_fill(unsigned char *mail, int32_t owner, const char *regname, int32_t operation,
                   uint32_t item_index, const unsigned char *value, uint16_t value_length) {
  size_t name_len = std::strlen(regname);
  // A name of 59 characters passes and one of 60 fails; the zeroed body supplies the NUL. On
  // failure mail is left untouched.
  if (name_len >= OBJ_NAME_SIZE) return false;
  set_body body{};
  body.owner.set(owner);
  std::memcpy(body.regname, regname, name_len);
  body.operation.set(operation);
  body.mail_length.set(static_cast<int32_t>(set_mail_size(value_length)));
  body.item_index.set(item_index);
  body.value_length.set(value_length);
  std::memcpy(mail + MAIL_HEADER_SIZE, &body, sizeof body);
  // The value, its NUL and 3 reserved bytes: the caller handed a zeroed buffer.
  if (value_length != 0) std::memcpy(mail + SET_MAIL_FIXED, value, value_length);
  return true;
}

void set_mail_operation(unsigned char *mail, int32_t operation) {
  le_i32 op;
  op.set(operation);
  std::memcpy(mail + MAIL_HEADER_SIZE + offsetof(set_body, operation), &op, sizeof op);
}

MailDecode set_mail_decode(const unsigned char *mail, size_t length, SetRequest &out) {
  if (length < SET_MAIL_FIXED) return MailDecode::malformed;
  set_body body;
  std::memcpy(&body, mail + MAIL_HEADER_SIZE, sizeof body);
  const unsigned char *regname = mail + MAIL_HEADER_SIZE + offsetof(set_body, regname);
  if (!name_terminated(reinterpret_cast<const char *>(regname))) return MailDecode::malformed;
  uint16_t value_length = static_cast<uint16_t>(body.value_length.get() & 0xFFFF);
  // The subtraction cannot wrap, since length is at least 268 here. A NUL behind the value is not
  // demanded, so readers must go by value_length.
  if (value_length > length - SET_MAIL_FIXED) return MailDecode::malformed;
  out.regname = reinterpret_cast<const char *>(regname);
  out.operation = body.operation.get();
  out.item_index = body.item_index.get();
  out.value_length = value_length;
  out.value = mail + SET_MAIL_FIXED;
  return MailDecode::ok;
}

size_t trap_mail_size(size_t id_count, size_t text_length) {
  // 268 fixed bytes, the ids, the text, its NUL and 4 spare bytes.
  constexpr size_t fixed = TRAP_MAIL_FIXED + 1 + 4;
  // Dividing the limit keeps 4 * id_count from wrapping in the next step.
  if (id_count > (SIZE_MAX - fixed) / 4) return 0;
  size_t with_ids = fixed + 4 * id_count;
  // The total travels in a signed 32-bit word, hence the INT32_MAX cap. Two ids and 10 characters
  // give 273 + 8 + 10 = 291.
  if (text_length > SIZE_MAX - with_ids || with_ids + text_length > INT32_MAX) return 0;
  return with_ids + text_length;
}

void trap_mail_fill(unsigned char *mail, size_t total, const char *regname, int32_t trap_id,
                    const int32_t *index, int32_t index_count, const int32_t *ids, size_t id_count,
                    const char *text, size_t text_length) {
  trap_body body{};
  const char *name = regname != nullptr ? regname : NO_OBJECT_NAME;
  std::memcpy(body.regname, name, strnlen(name, OBJ_NAME_SIZE - 1));
  body.trap_id.set(trap_id);
  // index is read only when there are ids, so it may be null otherwise. The count is clamped to
  // the array: 20 becomes 15 and -3 becomes 0.
  if (id_count != 0) {
    int32_t count = index_count < 0 ? 0 : index_count > 15 ? 15 : index_count;
    for (int32_t i = 0; i < count; ++i) body.index[i].set(index[i]);
    body.index_count.set(count);
  }
  body.total_length.set(static_cast<int32_t>(total));
  body.id_count.set(static_cast<int32_t>(id_count));
  std::memcpy(mail + MAIL_HEADER_SIZE, &body, sizeof body);

  unsigned char *p = mail + TRAP_MAIL_FIXED;
  for (size_t i = 0; i < id_count; ++i, p += 4) {
    le_i32 id;
    id.set(ids[i]);
    std::memcpy(p, &id, sizeof id);
  }
  // Text, NUL and the 4 spare bytes: the caller handed a zeroed buffer.
  std::memcpy(p, text, text_length);
}

MailDecode trap_mail_decode(const unsigned char *mail, size_t length, TrapMail &out) {
  if (length < TRAP_MAIL_FIXED) return MailDecode::malformed;
  trap_body body;
  std::memcpy(&body, mail + MAIL_HEADER_SIZE, sizeof body);
  const char *regname =
      reinterpret_cast<const char *>(mail + MAIL_HEADER_SIZE + offsetof(trap_body, regname));
  if (!name_terminated(regname)) return MailDecode::malformed;
  int32_t index_count = body.index_count.get();
  int32_t id_count = body.id_count.get();
  if (index_count < 0 || index_count > static_cast<int32_t>(OBJ_MAX_INDEX) || id_count < 0)
    return MailDecode::malformed;
  size_t rest = length - TRAP_MAIL_FIXED;
  // With 22 bytes left, at most 5 ids pass; this also keeps the subtraction below from wrapping.
  if (static_cast<size_t>(id_count) > rest / 4) return MailDecode::malformed;
  rest -= 4 * static_cast<size_t>(id_count);
  const unsigned char *ids = mail + TRAP_MAIL_FIXED;
  const char *text = reinterpret_cast<const char *>(ids + 4 * static_cast<size_t>(id_count));
  // If the ids use up everything, rest is 0, no NUL is found and the mail is refused.
  const void *nul = std::memchr(text, '\0', rest);
  if (nul == nullptr) return MailDecode::malformed;

  out.regname = regname;
  out.trap_id = body.trap_id.get();
  // Copies the whole array; only the first index_count entries carry meaning.
  for (size_t i = 0; i < OBJ_MAX_INDEX; ++i) out.index[i] = body.index[i].get();
  out.index_count = index_count;
  out.total_length = body.total_length.get();
  out.id_count = static_cast<uint32_t>(id_count);
  out.ids = ids;
  out.text = text;
  out.text_length = static_cast<size_t>(static_cast<const char *>(nul) - text);
  return MailDecode::ok;
}

}  // namespace rt
