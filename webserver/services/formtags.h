// The tags of a template: argument, remote, include, parameter, translation and plain tags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "webserver/services/form.h"

namespace wssvc {

struct WBSOIsapiReference;

// What one ParseHtmlForm shares with the tags it meets.
struct TagContext {
  FormRequest *form;
  const char *path;  // the template being read
  const WBSOHtmlTag *user_tags;
  FileHandle *output;
  uint32_t *flags;
  time_t argument;
  bool skipping = false;  // the default text of a translated name is passed over
  std::string skip_name;
  int result = 0;  // of the last nested render
};

inline constexpr size_t PARAMETER_TAG_MAX = 511;

// Handles one tag token "<!...>" of length len.
void render_tag(TagContext *context, const char *token, size_t len);

// The registered extension named name (leading '/' included, ignoring case) when it runs in
// this server process, else null; *known tells whether it is registered at all, *port its port.
const WBSOIsapiReference *VltWbsoIsLocalExtension(const wscore::WBSORequest *request,
                                                  const char *name, unsigned *port, int *known);

}  // namespace wssvc
