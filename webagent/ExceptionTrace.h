// A caught error explained by the context in which it was caught.
//
// The message is the cause's text, two newlines, the context, the location suffix and a newline.
// The cause itself is not kept: the trace is usually thrown out of the handler that caught the
// cause, which ends the cause's life, so only its text travels on.
#pragma once

#include <exception>
#include <string>

namespace wa {

class ExceptionTrace : public std::exception {
 public:
  ExceptionTrace(const std::exception &cause, int context_id, const char *module, int line);
  ExceptionTrace(const std::exception &cause, const std::string &context, const char *module,
                 int line);
  ~ExceptionTrace() override;

  const char *what() const noexcept override { return message_.c_str(); }

  // Hands the message with one more context to the current exception report (when there is
  // one): the report is attached first, then given the text.
  void Report(const std::string &context, int line, const char *module) const;

 private:
  std::string message_;
};

}  // namespace wa
