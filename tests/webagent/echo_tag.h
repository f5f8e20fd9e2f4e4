// A page tag that prints its name and mode, and counts how often its cache was flushed.
#pragma once

#include <ostream>
#include <string>

#include "webagent/VeltraTagAbstract.h"

namespace watest {

class EchoTag : public wa::VeltraTagAbstract {
 public:
  explicit EchoTag(const std::string &name) : VeltraTagAbstract(name) {}
  void Render(std::ostream &out, int mode) override {
    out << "[" << GetName() << ":" << mode << "]";
  }
  void SetDataGroup(wa::DataGroup *) override {}
  bool IsCached() override { return true; }
  void Invalidate() override { ++flushes; }

  int flushes = 0;
};

}  // namespace watest
