#include "webserver/services/filesearch.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/paths.h"
#include "webserver/core/debug.h"
#include "webserver/core/event.h"
#include "webserver/core/findfile.h"
#include "webserver/core/platform.h"
#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/sections.h"
#include "webserver/core/thread.h"
#include "webserver/services/path.h"

namespace wssvc {

using namespace wscore;

// Pool blocks of the server's group; every field is changed under critical section 2.
struct SearchRequest {
  SearchRequest *next;
  wssvc::WBSOFileEntry *files;
  char stop[OS_PATH_MAX];  // directory at which this request has seen the whole tree
  wssvc::WBSOSearchCallback callback;
  void *user_value;
  OSEvent done;
  int state;
  wssvc::WBSOFileEntry *current;
};

struct SearchResult {
  uint32_t attributes, change_time, access_time, write_time, size;
  char AbsoluteName[2 * OS_PATH_MAX];
  const char *texts[8];  // CompanyName .. ProductVersion: none on this platform
  uint32_t CheckSum, Language, FileStatus;
};

struct FileSearchList {
  SearchRequest *first;
  char stop[OS_PATH_MAX];
  int count;
  int thread_active;
  OSEvent wake;
  SearchRequest *current_request;  // set by the search thread for the callbacks
  wssvc::WBSOFileEntry *current_file;
  SearchResult result;
  char root[OS_PATH_MAX];  // the file-system root being walked
};

namespace {

const char TAG[] = "file";

void *alloc(WBSOServer *s, size_t n) {
  return VltWbsoCallocMemory(&s->PoolRoot, &s->PoolGroup, 1, n, TAG, __LINE__);
}

void free_request(SearchRequest *r) {
  for (WBSOFileEntry *f = r->files; f != nullptr;) {
    WBSOFileEntry *next = f->next;
    VltWbsoFreeMemory(const_cast<char *>(f->name), TAG, __LINE__);
    VltWbsoFreeMemory(f, TAG, __LINE__);
    f = next;
  }
  VltWbsoFreeMemory(r, TAG, __LINE__);
}

// Copies the caller's list into a new request (under section 2).
SearchRequest *GetFileNodeList(WBSOServer *s, const WBSOFileEntry *files, WBSOSearchCallback cb,
                               void *user) {
  auto *r = static_cast<SearchRequest *>(alloc(s, sizeof(SearchRequest)));
  WBSOFileEntry **tail = &r->files;
  for (const WBSOFileEntry *f = files; f != nullptr; f = f->next) {
    auto *copy = static_cast<WBSOFileEntry *>(alloc(s, sizeof(WBSOFileEntry)));
    copy->name = DuplicatePoolString(&s->PoolRoot, &s->PoolGroup, f->name != nullptr ? f->name : "",
                                     TAG, __LINE__);
    copy->value = f->value;
    *tail = copy;
    tail = &copy->next;
  }
  r->callback = cb;
  r->user_value = user;
  r->state = SEARCH_NEW;
  r->done = OSCreateSemaphoreEvent(&s->PoolRoot, &s->PoolGroup, TAG, __LINE__);
  return r;
}

// Unlinks r (under section 2); 4002 when no request is left, else 0.
int unlink_request(FileSearchList *list, SearchRequest *r) {
  for (SearchRequest **link = &list->first; *link != nullptr; link = &(*link)->next)
    if (*link == r) {
      *link = r->next;
      break;
    }
  return list->first == nullptr ? SEARCH_ALL_DONE : SEARCH_GO_ON;
}

// Ends a request already unlinked: its waiter wakes and closes the event itself, so the event
// is never destroyed under a thread blocked on it.
void finish_request(SearchRequest *r) {
  OSSignalSemaphoreEvent(r->done, TAG, __LINE__);
  free_request(r);
}

// Ends every request of an unlinked chain as aborted.
void finish_all(SearchRequest *r) {
  while (r != nullptr) {
    SearchRequest *next = r->next;
    r->state = SEARCH_ABORTED;
    finish_request(r);
    r = next;
  }
}

bool shut_down(WBSOServer *s) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  return (s->Flags & SERVER_SHUT_DOWN) != 0;
}

std::string upper(std::string t) {
  for (char &c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t;
}

std::string name_and_extension(const char *path) {
  char name[OS_PATH_MAX], ext[OS_PATH_MAX];
  size_t ns = sizeof name, es = sizeof ext;
  OSSplitPath(path, nullptr, nullptr, nullptr, nullptr, name, &ns, ext, &es);
  return upper(std::string(name) + ext);
}

// Completes the requests whose stop directory is dir. The first request, while it has no stop
// directory yet, takes dir as its own (its walk starts here) and is not checked this time.
int CheckRequest(WBSOServer *s, FileSearchList *list, const std::string &dir) {
  SearchRequest *starting = nullptr;
  for (;;) {
    SearchRequest *complete = nullptr;
    {
      SectionLock lock(CS_SERVER, TAG, __LINE__);
      if (list->first == nullptr) return SEARCH_ALL_DONE;
      if (list->first->stop[0] == '\0') {
        starting = list->first;
        std::snprintf(starting->stop, sizeof starting->stop, "%s", dir.c_str());
        std::snprintf(list->stop, sizeof list->stop, "%s", dir.c_str());
      }
      for (SearchRequest *r = list->first; r != nullptr && complete == nullptr; r = r->next)
        if (r != starting && dir == r->stop) complete = r;
      if (complete == nullptr) return SEARCH_GO_ON;
      complete->state = SEARCH_COMPLETE;
      list->current_request = complete;
      list->current_file = complete->current;
    }
    complete->callback(s, complete->user_value);
    int left;
    {
      SectionLock lock(CS_SERVER, TAG, __LINE__);
      left = unlink_request(list, complete);
    }
    finish_request(complete);
    if (left == SEARCH_ALL_DONE) return SEARCH_ALL_DONE;
  }
}

// A request added during the walk has seen the tree once the walk is back at the parent of
// the directory where it joined (never above the root).
void SaveDirectory(FileSearchList *list, const std::string &dir) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  if (list->count < 2) return;
  std::string parent = dir;
  if (dir != list->root) {
    size_t slash = dir.rfind('/');
    parent = slash == 0 ? "/" : dir.substr(0, slash);
  }
  for (SearchRequest *r = list->first; r != nullptr; r = r->next)
    if (r->stop[0] == '\0') std::snprintf(r->stop, sizeof r->stop, "%s", parent.c_str());
  std::snprintf(list->stop, sizeof list->stop, "%s", parent.c_str());
  list->count = 1;
}

// Reports a find to r (under section 2, which is let go around the callback). False when the
// callback aborted r, which is then removed and ended; *left tells whether requests remain.
bool report_find(WBSOServer *s, FileSearchList *list, SearchRequest *r, WBSOFileEntry *f,
                 const std::string &dir, const OSFindData &found, int *left) {
  SearchResult &res = list->result;
  res = SearchResult{};
  res.attributes = found.attributes;
  res.change_time = found.change_time;
  res.access_time = found.access_time;
  res.write_time = found.write_time;
  res.size = found.size;
  std::snprintf(res.AbsoluteName, sizeof res.AbsoluteName, "%s%s%s", dir.c_str(),
                dir.back() == '/' ? "" : "/", found.name);
  r->state = SEARCH_FOUND;
  r->current = f;
  list->current_request = r;
  list->current_file = f;
  // Only the search thread removes requests, so r stays valid while the lock is let go.
  OSEndCriticalSection(CS_SERVER, TAG, __LINE__);
  int go_on = r->callback(s, r->user_value);
  OSCriticalSection(CS_SERVER, TAG, __LINE__);
  if (go_on != 0) return true;
  r->state = SEARCH_ABORTED;
  *left = unlink_request(list, r);
  OSEndCriticalSection(CS_SERVER, TAG, __LINE__);
  finish_request(r);
  OSCriticalSection(CS_SERVER, TAG, __LINE__);
  return false;
}

// Compares a found file with every file entry of every request. An abort ends that request
// only; the walk goes on for the others (starting it again at the root would complete every
// request whose stop directory is the root before it had searched anything).
int CheckFiles(WBSOServer *s, FileSearchList *list, const std::string &dir,
               const OSFindData &found) {
  std::string name = upper(found.name);
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  for (SearchRequest *r = list->first; r != nullptr;) {
    SearchRequest *next = r->next;
    bool alive = true;
    for (WBSOFileEntry *f = r->files; f != nullptr && alive; f = f->next) {
      if (name_and_extension(f->name) != name) continue;
      int left = SEARCH_GO_ON;
      alive = report_find(s, list, r, f, dir, found, &left);
      if (!alive && left == SEARCH_ALL_DONE) return SEARCH_ALL_DONE;
    }
    r = alive ? r->next : next;
  }
  return SEARCH_GO_ON;
}

// Walks dir and everything below it. The position is kept as a path: the process's working
// directory belongs to the other threads.
int SearchFile(WBSOServer *s, FileSearchList *list, const std::string &dir) {
  int r = CheckRequest(s, list, dir);
  if (r != SEARCH_GO_ON) return r;
  SaveDirectory(list, dir);
  OSFindData found{};
  std::string pattern = dir + (dir.back() == '/' ? "" : "/") + "*.*";
  FindSearch search(pattern.c_str(), &found);
  for (bool more = search.found(); more; more = OSFindNextFile(search.handle(), &found) == 0) {
    if (shut_down(s)) return SEARCH_EXIT_ON_SHUTDOWN;
    std::string path = dir + (dir.back() == '/' ? "" : "/") + found.name;
    if (found.attributes & OS_ATTR_DIRECTORY)
      r = SearchFile(s, list, path);
    else
      r = CheckFiles(s, list, dir, found);
    if (r != SEARCH_GO_ON) return r;
    OSFileSearchYield();
  }
  return SEARCH_GO_ON;
}

bool requests_open(FileSearchList *list) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  return list->first != nullptr;
}

void FileSearchThread(void *argument) {
  auto *s = static_cast<WBSOServer *>(argument);
  FileSearchList *list = s->SearchThreadRecord;
  for (;;) {
    if (shut_down(s)) {
      if (DebugCategoryEnabled(DEBUG_FILESEARCH))
        DebugPrint("FileSearchThread: EXIT_ON_SHUTDOWN\n");
      break;
    }
    int r = SEARCH_GO_ON;
    while (r != SEARCH_EXIT_ON_SHUTDOWN && requests_open(list)) {
      for (const char *drive = OSFirstDrive(); drive != nullptr; drive = nullptr) {
        if (OSGetDriveType(drive) != OS_DRIVE_FIXED) continue;
        std::string root = rt::host_path(drive);
        if (root.size() > 1 && root.back() == '/') root.pop_back();
        std::snprintf(list->root, sizeof list->root, "%s", root.c_str());
        r = SearchFile(s, list, root);
        if (r == SEARCH_EXIT_ON_SHUTDOWN || r == SEARCH_ALL_DONE) break;
      }
      OSEndDriveList();
      if (r == SEARCH_ALL_DONE && DebugCategoryEnabled(DEBUG_FILESEARCH))
        DebugPrint("FileSearchThread: ALL_REQUEST_DONE\n");
    }
    if (r == SEARCH_EXIT_ON_SHUTDOWN) break;
    if (DebugCategoryEnabled(DEBUG_FILESEARCH))
      DebugPrint("FileSearchThread: Waiting for signal to search\n");
    OSWaitForSemaphoreEvent(list->wake, TAG, __LINE__);
  }
  // Requests still queued at shutdown are ended so that no caller waits for ever; the marker
  // is cleared last, so that whoever waits for it may free the server's pools.
  SearchRequest *left;
  OSEvent wake;
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    left = list->first;
    list->first = nullptr;
    wake = list->wake;
    list->wake = nullptr;
  }
  finish_all(left);
  OSCloseSemaphoreEvent(&wake, TAG, __LINE__);
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    list->thread_active = 0;
    s->SearchThread = 0;
  }
  OSEndThread("FileSearchThread");
}

void start_thread(WBSOServer *s) {
  OSThreadHandle t = OSStartThread("FileSearchThread", FileSearchThread, THREAD_STACK_SIZE, s);
  SearchRequest *left = nullptr;
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    FileSearchList *list = s->SearchThreadRecord;
    if (t != 0) {
      if (list->thread_active) s->SearchThread = t;
      return;
    }
    // No thread: end every queued request so that no caller waits for ever.
    list->thread_active = 0;
    left = list->first;
    list->first = nullptr;
  }
  finish_all(left);
}

FileSearchList *current_list(WBSOServer *s) {
  return s != nullptr ? s->SearchThreadRecord : nullptr;
}

}  // namespace

int WBSOCheckList(WBSOServer *s, const WBSOFileEntry *files, WBSOSearchCallback callback,
                  void *user) {
  SearchRequest *r;
  bool start;
  OSEvent wake;
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    if (s->SearchThreadRecord == nullptr) {
      auto *list = static_cast<FileSearchList *>(alloc(s, sizeof(FileSearchList)));
      list->wake = OSCreateSemaphoreEvent(&s->PoolRoot, &s->PoolGroup, TAG, __LINE__);
      s->SearchThreadRecord = list;
    }
    FileSearchList *list = s->SearchThreadRecord;
    r = GetFileNodeList(s, files, callback, user);
    SearchRequest **tail = &list->first;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = r;
    list->count++;
    start = !list->thread_active;
    if (start) {
      list->thread_active = 1;
      list->count = 1;
      list->current_request = r;
      list->current_file = nullptr;
    }
    wake = list->wake;
  }
  OSEvent done = r->done;
  if (start) {
    if (callback(s, user) == SEARCH_USER_ABORT) {
      if (DebugCategoryEnabled(DEBUG_FILESEARCH)) DebugPrint("WBSOCheckList: User abort\n");
      bool others;
      {
        SectionLock lock(CS_SERVER, TAG, __LINE__);
        // A request queued meanwhile still needs the thread this call was to start.
        others = unlink_request(s->SearchThreadRecord, r) != SEARCH_ALL_DONE;
        if (!others) s->SearchThreadRecord->thread_active = 0;
      }
      free_request(r);
      OSCloseSemaphoreEvent(&done, TAG, __LINE__);
      if (others) start_thread(s);
      return SEARCH_USER_ABORT;
    }
    start_thread(s);
  } else {
    OSSignalSemaphoreEvent(wake, TAG, __LINE__);
  }
  OSWaitForSemaphoreEvent(done, TAG, __LINE__);
  OSCloseSemaphoreEvent(&done, TAG, __LINE__);
  return SEARCH_GO_ON;
}

const void *WBSOGetFileInfo(WBSOServer *s, int item) {
  static const char *const NAMES[] = {
      "WriteTime",       "FileSize",       "Attributes",   "AbsoluteName",   "CompanyName",
      "FileDescription", "FileVersion",    "InternalName", "LegalCopyright", "OriginalFileName",
      "ProductName",     "ProductVersion", "CheckSum",     "Language",       "FileStatus"};
  FileSearchList *list = current_list(s);
  if (list == nullptr || item < 0 || item > 14) return nullptr;
  SearchResult &res = list->result;
  const void *out = nullptr;
  switch (item) {
    case 0:
      out = &res.write_time;
      break;
    case 1:
      out = &res.size;
      break;
    case 2:
      out = &res.attributes;
      break;
    case 3:
      out = res.AbsoluteName;
      break;
    case 12:
      out = &res.CheckSum;
      break;
    case 13:
      out = &res.Language;
      break;
    case 14:
      out = &res.FileStatus;
      break;
    default:
      out = res.texts[item - 4];
      break;
  }
  if (DebugCategoryEnabled(DEBUG_FILESEARCH)) {
    if (item == 3)
      DebugPrint("WBSOGetFileInfo: %s %s\n", NAMES[item], res.AbsoluteName);
    else if (item >= 4 && item <= 11)
      DebugPrint("WBSOGetFileInfo: %s %s\n", NAMES[item],
                 out != nullptr ? static_cast<const char *>(out) : "");
    else
      DebugPrint("WBSOGetFileInfo: %s %d\n", NAMES[item],
                 static_cast<int>(*static_cast<const uint32_t *>(out)));
  }
  return out;
}

int GetSearchRequestState(WBSOServer *s) {
  FileSearchList *l = current_list(s);
  return l != nullptr && l->current_request != nullptr ? l->current_request->state : -1;
}

const WBSOFileEntry *GetSearchFileEntry(WBSOServer *s) {
  FileSearchList *l = current_list(s);
  return l != nullptr ? l->current_file : nullptr;
}

void *GetSearchFileValue(WBSOServer *s) {
  FileSearchList *l = current_list(s);
  return l != nullptr && l->current_request != nullptr && l->current_request->files != nullptr
             ? l->current_request->files->value
             : nullptr;
}

void *GetSearchUserValue(WBSOServer *s) {
  FileSearchList *l = current_list(s);
  return l != nullptr && l->current_request != nullptr ? l->current_request->user_value : nullptr;
}

void VltWbsoSignalSearchThread(WBSOServer *s) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  if (s->SearchThreadRecord != nullptr)
    OSSignalSemaphoreEvent(s->SearchThreadRecord->wake, TAG, __LINE__);
}

}  // namespace wssvc
