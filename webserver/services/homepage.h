// Home-page files: a site keeps its own copies of an extension's pages in
// <ConfigBase>/homepage. At start-up the [HomePageFiles] entries of vltwbsd.ini are compared
// between the extension's directory and the site's copies; every site copy that the
// extension's own file is to supersede goes on the server's HomePageEntries list, which the
// template search consults.
#pragma once

#include <cstdint>

namespace wscore {
struct WBSOServer;
}

namespace wssvc {

// Examines every [HomePageFiles] entry: <ExtensionBase>/<file> against
// <ConfigBase>/homepage/<file>.
void CheckHomePageFiles(wscore::WBSOServer *server);

// For every file the source (a path, possibly a pattern) names: records the site copy of the
// same name in the target's directory when the extension's file supersedes it, as the
// HOMEPAGE_* copy flags say (always, when newer, by document version).
void ExamineHomePageFile(wscore::WBSOServer *server, const char *source, const char *target,
                         uint32_t flags);

// 1 when the source's "<!DOCVERSION" is higher than the target's, when_equal when both are
// equal, else 0. A file without the mark, or that cannot be read, has version 0.0; a source
// whose target cannot be opened counts as higher.
int CheckHomePageVersion(uint32_t *root, uint32_t *group, const char *source, const char *target,
                         int when_equal);

// Puts {path, value} at the head of HomePageEntries; nothing when value is 0.
void AddHomePageEntry(wscore::WBSOServer *server, const char *path, int32_t value);

}  // namespace wssvc
