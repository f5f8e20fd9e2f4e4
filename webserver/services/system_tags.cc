// The server's own tags. The table starts empty: each system tag adds its row here.
#include "webserver/services/system_tags.h"

namespace wssvc {

namespace {
constexpr WBSOHtmlTag SYSTEM_TAGS[] = {
    {nullptr, nullptr},
};
}  // namespace

const WBSOHtmlTag *VltWbsoSystemTags() { return SYSTEM_TAGS; }

}  // namespace wssvc
