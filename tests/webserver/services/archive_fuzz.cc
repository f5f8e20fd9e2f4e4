// Page archives from outside, read from memory: the header scan for a few names, then an
// extraction, whose file must hold exactly the member's bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/fd.h"
#include "tests/webserver/services/form_fixture.h"
#include "webserver/services/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static wssvctest::FormFixture fixture;  // removed with its files at exit
  wssvctest::FormFixture *f = &fixture;
  rt::Fd fd(memfd_create("zip", MFD_CLOEXEC));
  if (fd.get() < 0 || !rt::write_all(fd.get(), data, size)) std::abort();
  for (const char *name : {"status.frm", "a.htm", "../up.htm", "dir/x.txt"}) {
    wssvc::ZipMember m{};
    if (!wssvc::zip_find_member(fd.get(), name, nullptr, &m)) continue;
    if (m.data < 0 || static_cast<uint64_t>(m.data) + m.size > size) std::abort();
    if (strstr(m.name, "..") && strcmp(name, "../up.htm") == 0) std::abort();
  }
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd.get());
  wssvc::FormRequest form;
  f->setup(&form);
  char out[wssvc::FORM_PATH_SIZE];
  wssvc::ZipMember m{};
  bool found = wssvc::zip_find_member(fd.get(), "status.htm", "status.frm", &m);
  int rc = wssvc::ExtractArchiveMember(&form, path, "/status.htm", "/ext", out, sizeof out);
  if (rc == 1) {
    std::string got = sbxtest::read_file(out);
    if (!found || got != std::string(reinterpret_cast<const char *>(data) + m.data, m.size))
      std::abort();
  }
  f->reset();
  return 0;
}
