// The exception report of the page road: explained errors go into the page being written.
//
// The page file in progress publishes its stream with SetCurrentPageOutput while it is open
// and clears it when it closes; Attach picks it up. Pages are written one at a time (under the
// page mutex), so one current output serves the process.
#pragma once

#include <iosfwd>

#include "webagent/ExceptionReportAbstract.h"

namespace wa {

void SetCurrentPageOutput(std::ostream *out);
std::ostream *GetCurrentPageOutput();

class ExceptionReportHTML : public ExceptionReportAbstract {
 public:
  // Writes the banner, a line of asterisks, the text and the asterisks again; nothing while
  // there is no output.
  void Report(const ExceptionTrace &trace, const std::string &text) override;
  void Attach() override;

 private:
  std::ostream *output_ = nullptr;
};

}  // namespace wa
