// Base-32 numbers and unique identifiers.
#pragma once

#include <cstdint>

namespace wscore {

// Digits 0-9, A-H, J-N, P-T, V-Y; I, O, U and Z are never used.
inline constexpr char BASE32_DIGITS[] = "0123456789ABCDEFGHJKLMNPQRSTVWXY";

// Exactly digits base-32 digits of number, most significant first (higher digits dropped),
// terminated; buffer holds digits + 1 bytes.
char *EncodeBase32(uint32_t number, char *buffer, int digits);

// 8 characters and a NUL: 6 digits of the current time and 2 of a process-wide counter taken
// under critical section 3.
char *CreateUniqueId(char *buffer);

}  // namespace wscore
