/*
 * Prints the name that a tag lookup missed and keeps the pointer to the one registered tag that
 * does so.
 */
#include "webagent/UnknownTag.h"

#include "webagent/EscapeValue.h"
#include "webagent/MessageTable.h"
#include "webagent/TagRegistry.h"

namespace wa {

namespace {

UnknownTag *instance = nullptr;

}  // namespace

UnknownTag::UnknownTag() : VeltraTagAbstract("UnknownTag") {
  // The base constructor has already tried to register this object; only the one the registry
  // really holds becomes the instance.
  if (FindTagByName("UnknownTag") == this) instance = this;
}

UnknownTag::~UnknownTag() {
  if (instance == this) instance = nullptr;
}

UnknownTag *UnknownTag::Instance() { return instance; }

void UnknownTag::Render(std::ostream &out, int mode) {
  if (mode == TAG_MODE_ACCESS)
    out << "1";
  else
    out << "<B>" << LoadString(IDS_UNKNOWN_VLT_TAG) << EscapeValue(asked_name_) << "</B>";
}

}  // namespace wa
