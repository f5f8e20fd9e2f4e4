// Serialising requests of the same transaction: a request waits while an older active request
// has no URL yet or works on a URL that begins with its transaction name.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "webserver/core/connection.h"
#include "webserver/core/dispatch.h"
#include "webserver/core/files.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/core/user_options.h"
#include "webserver/services/entry.h"

namespace wscore {

namespace {

constexpr const char TAG[] = "transaction.cc";

uint32_t user_id(const WBSORequest *req) {
  auto *token = static_cast<const wssvc::UserTokenRequest *>(req->Http.UserToken);
  return token ? token->User.UserId : 0;
}

// One line of the console trace file, under the extensioncall category.
// Other requests are named by their accepted socket and no user: their own fields are theirs.
void console_line(const char *prefix, const WBSORequest *req, const char *rest, bool own = true) {
  if (!DebugCategoryEnabled(DEBUG_EXTENSIONCALL)) return;
  char line[600];
  snprintf(line, sizeof line, "%s%9d:%04X %s\n", prefix, own ? req->Socket : req->AcceptedSocket,
           own ? static_cast<unsigned>(user_id(req) & 0xFFFF) : 0u, rest);
  OSAppendConsoleBug(line);
}

}  // namespace

const char *GetTransactionName(WBSORequest *req) {
  auto *ext = static_cast<wssvc::WBSOIsapiReference *>(req->Http.Extension);
  if (ext && (ext->Flags & EXTENSION_SYNC_BY_NAME)) return ext->Name;
  if (ext && (ext->Flags & EXTENSION_SYNC_BY_URL)) return req->Url;
  bool sync_on;
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    sync_on = !(req->Server->Flags & OPT_URL_SYNC_OFF);
  }
  return sync_on ? req->Url : nullptr;
}

int CheckForActiveRequestBlock(WBSORequest *req, const char *name, time_t deadline, int trace) {
  if (!name) return 0;
  if (time(nullptr) >= deadline) return 0;  // no blocker holds a request longer than this
  WBSOServer *s = req->Server;
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  ActiveRequestNode *n = s->ActiveRequestList;
  while (n && n->Request != req) n = n->next;
  if (!n) return 0;
  size_t length = strlen(name);
  for (ActiveRequestNode *o = n->next; o; o = o->next) {
    WBSORequest *other = o->Request;
    if (!other || other == req) continue;
    ConnectionRecord *c = other->Connection;
    bool parsed = c && c->Current == other && (c->Flags & CONNECTION_URL_PARSED) && c->Text;
    if (!parsed) {
      if (trace)
        SERVER_TRACE(DEBUG_ISAPI | DEBUG_BASIC,
                     "CheckForActiveRequestBlock[%d]: '%s' waiting on %d\n", req->Socket, name,
                     other->AcceptedSocket);
      return 1;
    }
    if (strncasecmp(c->Text, name, length) == 0) {
      if (trace)
        SERVER_TRACE(DEBUG_ISAPI | DEBUG_BASIC,
                     "CheckForActiveRequestBlock[%d]: '%s' waiting on '%s'\n", req->Socket, name,
                     c->Text);
      return 1;
    }
  }
  return 0;
}

// Waits until no older request of the same transaction is active (or the deadline passed).
void WaitForTransaction(WBSORequest *req) {
  const char *name = GetTransactionName(req);
  std::string check =
      std::string("'") + (req->Url ? req->Url : "") + "' '" + (name ? name : "no block") + "'";
  console_line("Check   ", req, check.c_str());
  if (!name) return;
  time_t deadline = time(nullptr) + TRANSACTION_WAIT_SECONDS;
  if (!CheckForActiveRequestBlock(req, name, deadline, 1)) {
    console_line("NoBlock ", req, name);
    if (DebugCategoryEnabled(DEBUG_EXTENSIONCALL)) {
      SectionLock lock(CS_SERVER, TAG, __LINE__);
      for (ActiveRequestNode *o = req->Server->ActiveRequestList; o; o = o->next)
        if (o->Request) {
          const ConnectionRecord *c = o->Request->Connection;
          console_line("Active  ", o->Request, c && c->Text ? c->Text : "", false);
        }
    }
    return;
  }
  console_line("Block   ", req, name);
  do {
    VltWbsoUpdateRequestState(req, TAG, __LINE__);
    OSSleep(1);  // a short pause rather than a bare yield: many waiters must not spin
  } while (CheckForActiveRequestBlock(req, name, deadline, 0));
  SERVER_TRACE(DEBUG_ISAPI | DEBUG_BASIC, "ProcessHttpMethod[%d]: releasing '%s'\n", req->Socket,
               name);
  console_line("Release ", req, name);
}

}  // namespace wscore
