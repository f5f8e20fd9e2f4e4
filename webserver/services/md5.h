// The MD5 hex form that every hash and token of the web services uses.
#pragma once

#include <cstddef>

namespace wssvc {

// Room for 32 hex digits and the NUL.
inline constexpr size_t MD5_HEX_SIZE = 33;

// Writes the MD5 digest (RFC 1321) of text's bytes, without its NUL, as 32 upper-case hex
// digits and a NUL into output.
void MD5HexString(const char *text, char output[MD5_HEX_SIZE]);

// The same over length bytes that need not end in a NUL.
void MD5HexBytes(const void *bytes, size_t length, char output[MD5_HEX_SIZE]);

}  // namespace wssvc
