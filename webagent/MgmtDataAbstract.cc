/*
 * Puts access rights and caching in front of an item's value. A subclass calls Refresh before
 * returning its value; Refresh asks the data group, then calls the subclass's Acquire, whose
 * requests come back through GetVar or GetNextVar to the session shared by all items.
 */
#include "webagent/MgmtDataAbstract.h"

#include <atomic>

#include "webagent/DataGroup.h"
#include "webagent/SNMPVariable.h"

namespace wa {

namespace {

std::atomic<bool> cache_enabled{true};
std::atomic<SNMPSession *> current_session{nullptr};

}  // namespace

int inputflag_CacheTimeout = -1;

void SetCacheEnabled(bool enabled) { cache_enabled = enabled; }
bool IsCacheEnabled() { return cache_enabled; }

void SetCurrentSession(SNMPSession *session) { current_session = session; }
SNMPSession *GetCurrentSession() { return current_session; }

MgmtDataAbstract::~MgmtDataAbstract() = default;

std::string MgmtDataAbstract::FetchValue(const std::string &) { return ""; }

bool MgmtDataAbstract::SetValue(const std::string &, const std::string &, const std::string &) {
  return false;
}

void MgmtDataAbstract::SetDataGroup(DataGroup *group) { data_group_ = group; }

// An item without a group can be neither read nor written.
bool MgmtDataAbstract::CanRead() { return data_group_ != nullptr && data_group_->CanRead(); }

bool MgmtDataAbstract::CanWrite() { return data_group_ != nullptr && data_group_->CanWrite(); }

bool MgmtDataAbstract::IsCached() { return cache_state_ == 1; }

void MgmtDataAbstract::Invalidate() { cache_state_ = 0; }

bool MgmtDataAbstract::Refresh() {
  if (!CanRead()) return false;
  if (cache_state_ == 0) {
    Acquire();
    // Acquire reports no result, so a failed fetch is cached like a good one. Switching the cache
    // off only stops new marking: an item already at 1 keeps its copy until Invalidate.
    if (IsCacheEnabled() && inputflag_CacheTimeout != 0) cache_state_ = 1;
  }
  return true;
}

bool MgmtDataAbstract::GetVar(SNMPVariable &var) {
  SNMPSession *session = GetCurrentSession();
  return session != nullptr && var.Get(*session);
}

bool MgmtDataAbstract::GetNextVar(SNMPVariable &var) {
  SNMPSession *session = GetCurrentSession();
  return session != nullptr && var.GetNext(*session);
}

bool MgmtDataAbstract::SetVarValue(SNMPVariable &var, const std::string &value) {
  SNMPSession *session = GetCurrentSession();
  return session != nullptr && var.Set(*session, value);
}

}  // namespace wa
