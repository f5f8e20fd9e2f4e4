// Stand-in for the posted-form handling of the page road: until forms are handled, every
// posted form fails, and the page road answers with the post error page.
#pragma once

#include <string>

namespace wa {

class SNMPSession;

class FormData {
 public:
  explicit FormData(const std::string &body);
  virtual ~FormData();
  // False: no form action is carried out yet.
  bool Process(bool remote, SNMPSession *session, const std::string &context);
};

}  // namespace wa
