// Stand-in for the ini files: only the [WBSDConfiguration] section of the installed
// vltwbsd.ini and of its home-page copy, and the regeneration of that copy.
#pragma once

namespace wscore {

struct WBSOServer;

// Applies the user options of <ExtensionBase>/vltwbsd.ini, then (not for a secondary process)
// those of <ConfigBase>/homepage/vltwbsd.ini, which win.
void ReadVltwbsdIniFiles(WBSOServer *server);

// Writes <ConfigBase>/homepage/vltwbsd.ini from the option string.
void VltWbsoSaveVltwbsdIniFile(WBSOServer *server);

// The extensions' agent configuration is not read yet.
inline void SetupAgentConfiguration(WBSOServer *) {}

}  // namespace wscore
