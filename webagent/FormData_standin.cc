#include "webagent/FormData_standin.h"

namespace wa {

FormData::FormData(const std::string & /*body*/) {}
FormData::~FormData() = default;

bool FormData::Process(bool /*remote*/, SNMPSession * /*session*/, const std::string & /*context*/) {
  return false;
}

}  // namespace wa
