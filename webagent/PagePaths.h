// The paths of the page road: the agent's image directory and template root, request paths
// as the road compares them, and the page-file directory.
//
// The image path and the template root are fixed texts; below a private root
// ($SBX_ROOT) they and every request path keep that root's prefix as it is, and only the part
// below it is lower-cased.
#pragma once

#include <cstddef>
#include <string>

namespace wa {

// The length of the private root's prefix ($SBX_ROOT) when the path starts with it, else 0:
// the part of a path that the agent's case rules leave alone.
size_t PrivateRootLength(const std::string &path);

// IDS_IMAGE_PATH with '\' as '/' and in lower case; directory_error "Windows system directory
// not found." when the table holds none.
std::string GetImagePath();
// The image path, "/" and "webagent": absolute includes resolve against it.
std::string GetTemplateRoot();

// Lower-cases the path; a '\' becomes '/' only before the path's last '/'.
std::string NormalizeRequestPath(const std::string &path);
// The path up to and including its last "webagent" (the whole path without one) followed by
// the text of the message id: the SNMP or post error template.
void UseErrorPage(std::string &path, int message_id);
// The extension from the last '.' is ".tpl" (".tpf"); false without a '.'.
bool IsTemplateRequest(const std::string &path);
bool IsFragmentRequest(const std::string &path);
// Whether the path is a directory that can be entered.
bool DirectoryExists(const std::string &path);
// Makes root/webagent/html_data (mode 0700) unless it is there; directory_error "Unable to
// create temporary files directory." when it cannot.
void CreateTempDirectory(const std::string &root);

}  // namespace wa
