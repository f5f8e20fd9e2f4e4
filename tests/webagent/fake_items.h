// Data items with fixed values for the tag tests: no agent behind them, and a count of fetches.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "webagent/MgmtDataAbstract.h"
#include "webagent/MgmtDataTableAbstract.h"

namespace watest {

// A scalar whose value the test sets.
class FakeItem : public wa::MgmtDataAbstract {
 public:
  FakeItem(std::string value, wa::DataGroup *group)
      : MgmtDataAbstract(group), value_(std::move(value)) {}
  std::string GetValue(const std::string &) override { return Refresh() ? value_ : ""; }
  void Acquire() override { ++fetches; }

  int fetches = 0;

 private:
  std::string value_;
};

// A column whose rows (index, value) the test sets.
class FakeColumn : public wa::MgmtDataAbstract, public wa::MgmtDataTableAbstract {
 public:
  FakeColumn(const std::vector<std::pair<std::string, std::string>> &rows, wa::DataGroup *group)
      : MgmtDataAbstract(group) {
    for (const auto &r : rows) {
      row_indexes_.push_back(r.first);
      values_.push_back(r.second);
    }
  }
  std::string GetValue(const std::string &row_index) override {
    if (!Refresh()) return "";
    for (size_t i = 0; i < values_.size(); ++i)
      if (row_indexes_[i] == row_index) return values_[i];
    return "";
  }
  void Acquire() override { ++fetches; }

  int fetches = 0;
};

}  // namespace watest
