// Stand-in for the shared server-process file VLTWBSD.CFG: until it exists the server finds no
// other process and records nothing, so every start chooses its port from scratch.
#pragma once

namespace wscore {

struct WBSOServer;

inline void VltWbsoReadConfiguration(WBSOServer *) {}
inline void VltWbsoWriteConfiguration(WBSOServer *) {}
inline int VltWbsoUpdateConfigurationTime(WBSOServer *, int) { return 0; }
inline int VltWbsoRemoveConfiguration(WBSOServer *, const char *) { return 0; }

}  // namespace wscore
