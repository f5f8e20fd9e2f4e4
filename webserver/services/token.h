// Security tokens of the session cookie: the base token that proves user, client address and
// sequence; the login proof; the forwarded cookie of one server process to another; the
// service login cookie; and the two halves of a password change. All are MD5 hex digests over
// password hashes, never over passwords, and no debug line shows one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "webserver/services/cookie.h"

namespace wssvc {

// Everything a token is computed from; which fields count depends on the type.
struct TokenArguments {
  int RequestNumber;  // names the request in debug lines
  uint32_t ClientIp;  // network byte order; the caller passes 127.0.0.1 while IpSecurity is off
  uint32_t ServerId;
  uint32_t UserId;
  uint32_t Sequence;
  const char *BaseHash;         // password hash of the base token; null or "" for none
  std::string_view Received;    // the received token
  std::string_view CookieText;  // the received cookie, from its name to its end
  const char *ClaimedUser;      // the "Veltra-WBEM-UserName" value (login proof)
  const char *ClaimedHash;      // that user's hash (login and forwarded proofs)
};

// The token of type for args into *token; returns the number of leading characters that must
// equal the received token for it to be accepted (0: refused, or nothing to compare).
size_t CreateSecurityToken(uint32_t type, const TokenArguments &args, std::string *token);

// 1 when a received token of type passes: the computed comparison length is non-zero and
// matches the received token (only its first 32 characters for a password change).
int AcceptSecurityToken(uint32_t type, const TokenArguments &args);

// The base token: MD5 hex of name, server id, user id, sequence, address and hash.
std::string BaseToken(uint32_t client_ip, uint32_t server_id, uint32_t user_id, uint32_t sequence,
                      const char *hash);

// The address as the token writes it: its network-order bytes read as one little-endian
// number (127.0.0.1 is 0100007F).
uint32_t TokenAddress(uint32_t client_ip);

// "Veltra-WBSD=" and the fixed fields in their cookie digits, then the token.
std::string FormatSessionCookie(uint32_t server_id, uint32_t user_id, uint32_t sequence,
                                uint32_t type, std::string_view token);

// A Cookie header for the next server process of the host: the session cookie rewritten as a
// type 0003 cookie proven with hash (null: 32 "0"), cookies after it dropped, those before it
// kept. A pooled copy in root and group; the header itself when it holds no session cookie
// (exact case) or one too short to carry a base token.
const char *RetokenForwardedCookie(const char *header, const char *hash, uint32_t sequence,
                                   uint32_t reserved, uint32_t *root, uint32_t *group);

// The cookie of a service login into another server process: the first 68 characters of its
// session cookie (found ignoring case) as type 0002, and the proof for "administrator" with
// admin_hash (null: empty). False, and *cookie untouched, when the text holds no full cookie.
bool ServiceLoginCookie(std::string_view other, const char *admin_hash, std::string *cookie);

// Turns 32 scrambled digits into the new hash in place: each digit exclusive-or the key's digit,
// written as an upper-case digit. False when either text holds a non-hexadecimal digit there.
[[nodiscard]] bool UnscramblePasswordHash(char *digits, const char *key);

// 1 when the last 8 of the 40 tail characters are, as a hexadecimal number, the first 8 digits
// of MD5 hex of the administrator's 32-digit hash followed by the first 32 tail characters.
int PasswordChangeChecksum(std::string_view hash, std::string_view tail);

}  // namespace wssvc
