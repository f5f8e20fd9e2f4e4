// Stand-in for the template engine's side of a form sent by the response writer: the user's
// cache directory and the render of a form file into its page file. The render copies the
// template unchanged, so tags stay as written (a browser shows their default texts).
#pragma once

#include <string>

namespace wscore {

struct WBSORequest;

inline constexpr int RENDER_SEND_FORM = 2001;

// The request's cache directory, created (mode 0700) when missing, with a trailing '/'; ""
// when it cannot be made.
std::string CreateUserCacheDirectory(WBSORequest *request);

// Renders the form file into its page file (the same name with ".htm" for ".frm") and puts
// the page on the request's list of temporary files. 0, or 1 when the form cannot be read or
// the page not written.
int VltWbsoProcessHtmlForm(WBSORequest *request, int code, int search, const char *form_path,
                           void *user_tags);

}  // namespace wscore
