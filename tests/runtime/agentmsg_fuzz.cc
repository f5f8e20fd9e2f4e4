// SET and trap mails from outside: a decoder may refuse them, but what it accepts lies inside the
// bytes it was given, and its names and texts end within them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/agentmsg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // An exact copy, so that a read beyond the mail is a read beyond the allocation.
  std::unique_ptr<unsigned char[]> mail(new unsigned char[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(mail.get(), data, size);
  const unsigned char *end = mail.get() + size;

  rt::SetRequest s;
  if (rt::set_mail_decode(mail.get(), size, s) == rt::MailDecode::ok) {
    if (s.value + s.value_length > end) std::abort();
    if (std::memchr(s.regname, '\0', rt::OBJ_NAME_SIZE) == nullptr) std::abort();
  }
  rt::TrapMail t;
  if (rt::trap_mail_decode(mail.get(), size, t) == rt::MailDecode::ok) {
    if (t.ids + 4 * static_cast<size_t>(t.id_count) > end) std::abort();
    if (reinterpret_cast<const unsigned char *>(t.text + t.text_length) >= end) std::abort();
    if (t.index_count < 0 || t.index_count > rt::OBJ_MAX_INDEX) std::abort();
    for (uint32_t i = 0; i < t.id_count; ++i) (void)t.id(i);
  }
  return 0;
}
