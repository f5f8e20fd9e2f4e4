// Multipart bodies from outside, handed over in pieces of varying size. Nothing may crash or
// overrun, and a saved file always lies in the target directory.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/webserver/services/form_fixture.h"
#include "webserver/services/upload.h"

namespace {

using namespace wssvc;

struct Pieces {
  const std::string *rest;
  size_t at;
  size_t step;
  // size holds the room in the buffer on entry and the bytes delivered on return. At the end of
  // rest it delivers 0 bytes and still returns 1.
  static int read(void *context, void *buffer, uint32_t *size) {
    auto *p = static_cast<Pieces *>(context);
    size_t n = std::min<size_t>({*size, p->rest->size() - p->at, p->step});
    memcpy(buffer, p->rest->data() + p->at, n);
    p->at += n;
    *size = static_cast<uint32_t>(n);
    return 1;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static wssvctest::FormFixture fixture;  // removed with its files at exit
  wssvctest::FormFixture *f = &fixture;
  static const std::string target = f->root() + "/up/";
  std::string body(reinterpret_cast<const char *>(data), size > 100000 ? 100000 : size);
  // The first byte picks how much is there at once. With "-" (45) and 1000 bytes, 315 % 1001 gives
  // 315, and the other 685 come in steps of 1 + 1000 % 977 = 24. The divisor is one more than the
  // size, so the whole body can also be there at once.
  size_t available = body.empty() ? 0 : static_cast<unsigned char>(body[0]) * 7 % (body.size() + 1);
  std::string rest = body.substr(available);
  Pieces pieces{&rest, 0, 1 + (body.size() % 977)};
  MultipartBody b;
  b.data = body.data();
  b.available = static_cast<uint32_t>(available);
  b.total = static_cast<uint32_t>(body.size());
  b.read_client = Pieces::read;
  b.context = &pieces;
  // Below the cap of 100000, so bodies on both sides of the limit occur.
  b.limit = 60000;
  uint32_t status = 99;
  char saved[UPLOAD_PATH_SIZE];
  ProcessMultiFormData(f->request(), b, "XyZ", size & 3, "data", target.c_str(), &status, saved);
  if (status != UPLOAD_SAVED && status != UPLOAD_NOTHING_SAVED) std::abort();
  // saved is only read after a successful save, since nothing initialises it before.
  if (status == UPLOAD_SAVED && strncmp(saved, target.c_str(), target.size()) != 0) std::abort();
  if (status == UPLOAD_SAVED && strstr(saved, "/../")) std::abort();
  return 0;
}
