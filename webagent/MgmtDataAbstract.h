// A management data item: the value of one MIB object (or the rows of one column) for the
// pages, fetched over SNMP, cached until invalidated, guarded by the rights of its data group.
//
// Items are created by the MIB binder at start-up and owned by their tag. They are used by the
// page requests, which run one at a time under the page mutex, and take no locks of their own.
#pragma once

#include <string>

namespace wa {

class DataGroup;
class SNMPSession;
class SNMPVariable;

// The cache switch, on at start; forms and remote pages turn it off and on again.
void SetCacheEnabled(bool enabled);
bool IsCacheEnabled();

// The cache period of option -c in seconds; -1 while the option is not given, and 0 keeps every
// read asking the agent.
extern int inputflag_CacheTimeout;

// The session every item's SNMP call goes through (not owned); set before a page is rendered.
// Without one an item's requests fail as a dead agent's would.
void SetCurrentSession(SNMPSession *session);
SNMPSession *GetCurrentSession();

class MgmtDataAbstract {
 public:
  explicit MgmtDataAbstract(DataGroup *group) : data_group_(group) {}
  virtual ~MgmtDataAbstract();
  MgmtDataAbstract(const MgmtDataAbstract &) = delete;
  MgmtDataAbstract &operator=(const MgmtDataAbstract &) = delete;

  // The value (of the row with that index, for a column): "" without read rights; fetched first
  // when the item is not cached.
  virtual std::string GetValue(const std::string &row_index) = 0;
  // A direct read of one cell for the forms, past the cache; "" here.
  virtual std::string FetchValue(const std::string &row_index);
  // SETs the value text; false here.
  virtual bool SetValue(const std::string &value, const std::string &row_index,
                        const std::string &context);
  virtual void SetDataGroup(DataGroup *group);
  virtual bool CanRead();
  virtual bool CanWrite();
  virtual bool IsCached();
  virtual void Invalidate();
  // Fetches the value from the agent.
  virtual void Acquire() = 0;

  DataGroup *GetDataGroup() const { return data_group_; }

 protected:
  // The cache rule in front of every read: false without read rights; otherwise fetches when
  // not cached, and keeps the value cached while caching is on and -c is not 0.
  bool Refresh();

  // SNMP on the current session; false without one.
  static bool GetVar(SNMPVariable &var);
  static bool GetNextVar(SNMPVariable &var);
  static bool SetVarValue(SNMPVariable &var, const std::string &value);

 private:
  int cache_state_ = 0;    // 0 the next read fetches, 1 cached
  DataGroup *data_group_;  // not owned
};

}  // namespace wa
