/*
 * Looks up whether a message queue already sits on the anchor directory's ftok key and, while one
 * does, swaps the directory for a fresh one, at most 16 times.
 */
#include "tools/fakepeer/queuekey.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "runtime/paths.h"
#include "runtime/vipc.h"

namespace fakepeer {

namespace fs = std::filesystem;

static bool key_in_use(const std::string &anchor) {
  key_t key = ftok(anchor.c_str(), rt::MBOX_PROJECT_ID);
  // Without IPC_CREAT msgget only looks for a queue, so the probe creates none.
  return key != -1 && msgget(key, 0) >= 0;
}

bool isolate_queue_key() {
  std::string anchor = rt::suite_path(rt::FOUNDATION_DIR);
  std::error_code ec;
  fs::create_directories(anchor, ec);
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (!key_in_use(anchor)) return true;
    renew_anchor(anchor);
  }
  // The sixteenth renewal has not been probed yet.
  return !key_in_use(anchor);
}

void renew_anchor(const std::string &anchor) {
  // The new directory exists before the old one goes, so its inode differs.
  std::error_code ec;
  std::string fresh = anchor + ".new";
  fs::create_directory(fresh, ec);
  fs::remove_all(anchor, ec);
  fs::rename(fresh, anchor, ec);
}

}  // namespace fakepeer
