/*
 * Turns a caught exception into one text that can be thrown on, and passes that text, with a
 * further context added, to whichever report is installed process-wide. The constructor taking a
 * number loads its context text and delegates, so the message is laid out in one place.
 */
#include "webagent/ExceptionTrace.h"

#include <atomic>

#include "webagent/Errors.h"
#include "webagent/ExceptionReportAbstract.h"
#include "webagent/MessageTable.h"

namespace wa {

// Installed once at start-up; read by the page road.
static std::atomic<ExceptionReportAbstract *> current_report{nullptr};

void SetExceptionReport(ExceptionReportAbstract *report) { current_report = report; }
ExceptionReportAbstract *GetExceptionReport() { return current_report; }

ExceptionTrace::ExceptionTrace(const std::exception &cause, int context_id, const char *module,
                               int line)
    : ExceptionTrace(cause, LoadString2(context_id), module, line) {}

ExceptionTrace::ExceptionTrace(const std::exception &cause, const std::string &context,
                               const char *module, int line)
    : message_(std::string(cause.what()) + "\n\n" + context + LocationSuffix(module, line) + "\n") {
}

ExceptionTrace::~ExceptionTrace() = default;

void ExceptionTrace::Report(const std::string &context, int line, const char *module) const {
  // One read of the atomic, so the null test and both calls use the same report.
  ExceptionReportAbstract *report = current_report;
  if (report == nullptr) return;
  report->Attach();
  report->Report(*this, message_ + "\n" + context + LocationSuffix(module, line) + "\n");
}

}  // namespace wa
