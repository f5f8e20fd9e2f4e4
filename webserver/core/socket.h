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
int OSAccept(int socket, sockaddr *address, socklen_t *length);
int OSConnect(int socket, const sockaddr *address, socklen_t length);
int OSListen(int socket, int backlog);
ssize_t OSReceive(int socket, void *buffer, size_t length, int flags);
ssize_t OSSend(int socket, const void *buffer, size_t length, int flags);
ssize_t OSReceiveFrom(int socket, void *buffer, size_t length, int flags, sockaddr *address, socklen_t *length_io);
ssize_t OSSendTo(int socket, const void *buffer, size_t length, int flags, const sockaddr *address, socklen_t address_length);
int OSSetSocketOptions(int socket, int level, int option, const void *value, socklen_t length);
int OSClose(int fd);
// Sets SO_REUSEADDR, then binds; bind's result.
int OSBind(int socket, const sockaddr *address, socklen_t length);
uint16_t OSHtons(uint16_t v);
uint32_t OSHtonl(uint32_t v);
uint32_t OSNtohl(uint32_t v);
in_addr_t OSInetAddr(const char *dotted);
const char *OSInetNtoa(in_addr address);
int OSGetHostNameRaw(char *buffer, size_t length);
hostent *OSGetHostByAddr(const void *address, socklen_t length, int family);

// Shuts both directions down and closes a socket other than -1; a failing close goes to Error.
void closesocket(int socket);
// The machine's node name cut to length - 1 characters; "" when it cannot be had.
char *OSGetHostName(char *buffer, size_t length);

// Reports the calling thread's errno for function: 0 for the benign values 2, 22, 24, 71 and
// 104 (the caller carries on), else errno.
int Error(const char *function);
int OSIsAddressInUse(int error);  // 13, 98: the bind may be retried on the same port
int OSIsNotSocket(int error);     // 88, 103
int OSIsTimedOut(int error);      // 110
// A receive error of 9 is reported and returned; any other is reset to 0.
int OSSocketErrorHandler(int *error);

// Stubs that nothing calls.
int OSSocketStubAccept16(uint16_t value);  // 1
int OSSocketStubZero();                     // 0

}  // namespace wscore
