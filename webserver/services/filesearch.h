// Background search for named files across the file system, reporting each find to the
// requester's callback. Requests queue on the server; one search thread serves them all.
#pragma once

#include <cstdint>

#include "webserver/core/server.h"
#include "webserver/services/entry.h"

namespace wssvc {

// Request states.
inline constexpr int SEARCH_NEW = 0;
inline constexpr int SEARCH_FOUND = 1;
inline constexpr int SEARCH_COMPLETE = 3;
inline constexpr int SEARCH_ABORTED = 3001;
// Search results, also the thread's codes.
inline constexpr int SEARCH_GO_ON = 0;
inline constexpr int SEARCH_USER_ABORT = 3001;
inline constexpr int SEARCH_ALL_DONE = 4002;
inline constexpr int SEARCH_EXIT_ON_SHUTDOWN = 4003;

// One name to look for; the caller's list is copied.
struct WBSOFileEntry {
  WBSOFileEntry *next;
  const char *name;  // only its name and extension count, compared ignoring case
  void *value;
};

// Called once when a search starts (3001 there refuses it), at every find (0 there aborts the
// request) and when the request completes; the accessors below tell which.
using WBSOSearchCallback = int (*)(wscore::WBSOServer *server, void *user_value);

// Queues a request and blocks until it is complete or aborted. 3001 when the starting
// callback refused, else 0.
int WBSOCheckList(wscore::WBSOServer *server, const WBSOFileEntry *files,
                  WBSOSearchCallback callback, void *user_value);

// Items of the current find: 0 WriteTime, 1 FileSize, 2 Attributes (uint32_t), 3 AbsoluteName
// (char text), 4-11 the version texts (null here), 12 CheckSum, 13 Language, 14 FileStatus
// (uint32_t, 0 here); a pointer to the item, null for any other item.
const void *WBSOGetFileInfo(wscore::WBSOServer *server, int item);
// Meaningful inside a callback of the search.
int GetSearchRequestState(wscore::WBSOServer *server);
const WBSOFileEntry *GetSearchFileEntry(wscore::WBSOServer *server);
void *GetSearchFileValue(wscore::WBSOServer *server);
void *GetSearchUserValue(wscore::WBSOServer *server);

}  // namespace wssvc
