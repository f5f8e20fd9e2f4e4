// Keeps a run's message queue to itself.
//
// The queue key is ftok of the anchor directory below $SBX_ROOT, which keeps only 16 bits of its
// inode; two runs side by side can land on the same key. isolate_queue_key (for a benchmark's
// own root; a test root claims its key, see sbxtest::TempRoot) makes sure no queue exists on the
// current key, giving the anchor a new inode while one does, so that a queue created next
// belongs to this run alone.
#pragma once

#include <string>

namespace fakepeer {

// True when the key of the current anchor is free (after at most a few renames).
bool isolate_queue_key();

// Gives the anchor directory a new inode, and so a new key: a fresh directory takes its place.
void renew_anchor(const std::string &anchor);

}  // namespace fakepeer
