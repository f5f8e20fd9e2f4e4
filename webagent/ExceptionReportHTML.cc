/*
 * Writes error reports into the stream that Attach last copied from the current page output, so
 * Attach must run again whenever that output changes.
 */
#include "webagent/ExceptionReportHTML.h"

#include <atomic>
#include <ostream>
#include <string>

namespace wa {

static std::atomic<std::ostream *> current_page_output{nullptr};

void SetCurrentPageOutput(std::ostream *out) { current_page_output = out; }
std::ostream *GetCurrentPageOutput() { return current_page_output; }

void ExceptionReportHTML::Attach() { output_ = current_page_output; }

void ExceptionReportHTML::Report(const ExceptionTrace & /*trace*/, const std::string &text) {
  if (output_ == nullptr) return;
  const std::string stars(68, '*');
  *output_ << "\n EXCEPTION HANDLING \n" << stars << "\n" << text << stars << "\n";
  // Pushes the report out at once instead of leaving it in the stream's buffer.
  output_->flush();
}

}  // namespace wa
