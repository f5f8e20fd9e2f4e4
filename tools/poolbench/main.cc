// poolbench - compares the pool allocator with malloc/free on a request-shaped pattern.
//
// SYNOPSIS
//   poolbench [requests]
//
// Each simulated request allocates 120 small blocks (16 to 400 bytes: header lines, strings,
// parsed fields) in a group of its own and touches them; the pool releases the group in one
// call, malloc frees block by block. Prints the time per request of both and their ratio.
// Exit status 0, or 2 for a bad argument.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "webserver/core/pool.h"

namespace {

constexpr int BLOCKS = 120;

size_t block_size(int i) { return 16 + static_cast<size_t>((i * 37) % 385); }

double pool_run(int requests) {
  uint32_t root = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < requests; r++) {
    uint32_t group = wscore::POOL_NEW_GROUP;
    for (int i = 0; i < BLOCKS; i++) {
      auto *p = static_cast<char *>(
          wscore::VltWbsoCallocMemory(&root, &group, 1, block_size(i), "http", __LINE__));
      p[0] = static_cast<char>(i);
    }
    wscore::VltWbsoClearPool(root, group, "http", __LINE__);
  }
  auto t1 = std::chrono::steady_clock::now();
  wscore::VltWbsoFreePools(root, "http", __LINE__);
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / requests;
}

double malloc_run(int requests) {
  void *blocks[BLOCKS];
  auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < requests; r++) {
    for (int i = 0; i < BLOCKS; i++) {
      auto *p = static_cast<char *>(std::calloc(1, block_size(i)));
      if (p == nullptr) std::abort();
      p[0] = static_cast<char>(i);
      blocks[i] = p;
    }
    for (void *b : blocks) std::free(b);
  }
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / requests;
}

}  // namespace

int main(int argc, char **argv) {
  int requests = 20000;
  if (argc > 2) {
    std::fprintf(stderr, "usage: poolbench [requests]\n");
    return 2;
  }
  if (argc == 2) {
    char *end = nullptr;
    long n = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || n < 1 || n > 10000000) {
      std::fprintf(stderr, "usage: poolbench [requests]  (1 to 10000000)\n");
      return 2;
    }
    requests = static_cast<int>(n);
  }
  pool_run(requests / 10 + 1);  // warm both up
  malloc_run(requests / 10 + 1);
  double pool = pool_run(requests);
  double heap = malloc_run(requests);
  std::printf(
      "requests %d, %d blocks each\npool   %9.0f ns/request\nmalloc %9.0f ns/request\n"
      "pool/malloc time ratio %.2f\n",
      requests, BLOCKS, pool, heap, pool / heap);
  return 0;
}
