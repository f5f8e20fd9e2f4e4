// Socket wrappers of the operating-system layer and the one error reporter for socket calls.
// A socket is a plain descriptor; -1 means none. Addresses and ports stay in network order
// inside socket addresses.
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace wscore {

// Ignores SIGPIPE for the process; 0 or errno.
int OSStartupSockets();
int OSCleanupSockets();

int OSSocket(int family, int type, int protocol);
int OSConnect(int socket, const sockaddr *address, socklen_t length);
ssize_t OSReceive(int socket, void *buffer, size_t length, int flags);
ssize_t OSSend(int socket, const void *buffer, size_t length, int flags);
// Sets SO_REUSEADDR, then binds; bind's result.
int OSBind(int socket, const sockaddr *address, socklen_t length);
hostent *OSGetHostByAddr(const void *address, socklen_t length, int family);

// Shuts both directions down and closes a socket other than -1; a failing close goes to Error.
void closesocket(int socket);
// The machine's node name cut to length - 1 characters; "" when it cannot be had.
char *OSGetHostName(char *buffer, size_t length);

// Reports the calling thread's errno for function: 0 for the benign values 2, 22, 24, 71 and
// 104 (the caller carries on), else errno.
int Error(const char *function);
// A receive error of 9 is reported and returned; any other is reset to 0.
int OSSocketErrorHandler(int *error);

}  // namespace wscore
