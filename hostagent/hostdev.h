// Device calls of the host agent that tests replace: opening the maker's device nodes, their
// device requests and closing them. Paths are given as the production paths ("/dev/..."); the
// real calls re-root them with rt::host_path. Waiting between attempts uses hostsys().
//
// Device requests that carry addresses of buffers (the ROM request of vrom.h) keep their fixed
// 32-bit layout; there, an address field holds the byte offset of the buffer from the start of
// the request record, and the record and its buffers travel as one contiguous block.
//
// The agent is single-threaded; the table is read on that thread and replaced only by tests
// before they run the code under test. Each member defaults to the real system call.
#pragma once

namespace hostagent {

struct HostDev {
  // A descriptor for the device node, or -1 with errno set. flags as for open(2).
  int (*open)(const char *path, int flags);
  // The device request with its argument block: the driver's result (-1 with errno set).
  int (*ioctl)(int fd, unsigned long request, void *arg);
  // Closes a descriptor from open.
  int (*close)(int fd);
};

// The process-wide table (see the ownership note above).
HostDev &hostdev();

// Puts every member back to the real call.
void hostdev_reset();

}  // namespace hostagent
