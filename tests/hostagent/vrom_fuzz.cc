// A ROM driver that answers with any bytes: the read never copies beyond the caller's buffer,
// reports no more than it holds, and leaves zeros past the reported length.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hostagent/hostdev.h"
#include "hostagent/vrom.h"

namespace {

const uint8_t *g_answer;
size_t g_answer_size;
size_t g_block_size;  // record, name and data as the reader sized them

int fake_open(const char *, int) { return 3; }
int fake_close(int) { return 0; }
int fake_ioctl(int, unsigned long, void *arg) {
  std::memcpy(arg, g_answer, g_answer_size < g_block_size ? g_answer_size : g_block_size);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  constexpr int CAPACITY = 136;
  constexpr char NAME[] = "VLHUV";
  hostagent::hostdev() = {fake_open, fake_ioctl, fake_close};
  g_answer = data;
  g_answer_size = size;
  g_block_size = sizeof(hostagent::VromRequest) + sizeof NAME + CAPACITY;
  unsigned char buf[CAPACITY + 8];
  std::memset(buf, 0xEE, sizeof buf);
  int len = CAPACITY;
  (void)hostagent::read_rom_variable(NAME, buf, &len);
  if (len < 0 || len > CAPACITY) std::abort();
  for (int i = len; i < CAPACITY; ++i) {
    if (buf[i] != 0) std::abort();
  }
  for (size_t i = CAPACITY; i < sizeof buf; ++i) {
    if (buf[i] != 0xEE) std::abort();
  }
  hostagent::vrom_forget();
  return 0;
}
