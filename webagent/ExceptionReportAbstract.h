// Where explained errors are reported: the agent installs one report at start-up.
#pragma once

#include <string>

namespace wa {

class ExceptionTrace;

class ExceptionReportAbstract {
 public:
  virtual ~ExceptionReportAbstract() = default;
  // text is the trace's message with the reporter's context already appended.
  virtual void Report(const ExceptionTrace &trace, const std::string &text) = 0;
  // Called before Report to pick up where the report goes now; nothing by default.
  virtual void Attach() {}
};

// The current report (none at start). Not owned; it must outlive its use.
void SetExceptionReport(ExceptionReportAbstract *report);
ExceptionReportAbstract *GetExceptionReport();

}  // namespace wa
