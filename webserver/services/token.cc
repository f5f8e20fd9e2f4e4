/*
 * Builds and checks the tokens that end a session cookie. CreateSecurityToken works out the token
 * a cookie ought to carry, and AcceptSecurityToken compares it with the one received. Session,
 * login and password types start from an MD5 over the server, user, sequence, client address and a
 * hash; a login adds a second digest, and a forwarded cookie is proved over its own text instead.
 * RetokenForwardedCookie and ServiceLoginCookie write cookies with these same proofs, so a change
 * to the layout or to a digested text has to be made on both the writing and the checking side.
 */
#include "webserver/services/token.h"

#include <cstdio>
#include <cstring>

#include "webserver/core/debug.h"
#include "webserver/core/pool.h"
#include "webserver/services/md5.h"

namespace wssvc {

using namespace wscore;

namespace {

constexpr const char *TAG = "security";
constexpr size_t TOKEN_TEXT_MAX = 512;  // a digested text must stay shorter
constexpr char NO_HASH[] = "00000000000000000000000000000000";

// Positions of a forwarded cookie, from the first character of its name.
constexpr size_t FORWARD_SEQUENCE_AT = 68;
// 76-83: eight reserved characters.
constexpr size_t FORWARD_PROOF_AT = 84;
// The fields add up: 68 plus 8 sequence digits is 76, plus 8 reserved is 84, plus 32 proof digits
// is 116.
constexpr size_t FORWARD_REST_AT = 116;

void trace(const char *format, int number, const char *what = "") {
  if (DebugCategoryEnabled(DEBUG_SECURITY)) DebugPrint(format, number, what);
}

std::string md5_hex(const std::string &text) {
  char out[DIGEST_SIZE];
  MD5HexString(text.c_str(), out);
  return std::string(out, DIGEST_DIGITS);
}

const char *or_empty(const char *s) { return s ? s : ""; }

bool starts_with(std::string_view text, std::string_view head) {
  return text.size() >= head.size() && text.substr(0, head.size()) == head;
}

// The login proof: MD5 hex of the cookie's first 68 characters (blank-padded on the left when
// shorter), the user name and that user's hash; from an empty text when they would not fit.
std::string login_proof(std::string_view cookie, const char *user, const char *hash) {
  char text[TOKEN_TEXT_MAX];
  int n = snprintf(text, sizeof text, "%68.68s%s%s",
                   std::string(cookie.substr(0, COOKIE_PROVEN_LENGTH)).c_str(), or_empty(user),
                   or_empty(hash));
  if (n < 0 || static_cast<size_t>(n) >= sizeof text) text[0] = '\0';
  return md5_hex(text);
}

// Type 0003: the proof at position 84 over the cookie with the proof's place holding the hash.
size_t forwarded_token(const TokenArguments &a, std::string *token) {
  std::string_view text = a.CookieText;
  token->clear();
  if (text.size() != FORWARD_REST_AT || a.Received.size() + COOKIE_TOKEN_AT != text.size())
    return 0;  // the proof must end the cookie
  std::string copy(text);
  const char *hash = a.ClaimedHash && *a.ClaimedHash ? a.ClaimedHash : NO_HASH;
  if (strlen(hash) != DIGEST_DIGITS) return 0;
  copy.replace(FORWARD_PROOF_AT, DIGEST_DIGITS, hash);
  // RetokenForwardedCookie digests the text while the hash stands in the proof's place. Putting
  // the hash back there rebuilds that text, so its digest has to equal the proof received.
  if (md5_hex(copy) != text.substr(FORWARD_PROOF_AT, DIGEST_DIGITS)) return 0;
  token->assign(a.Received);
  return token->size();
}

}  // namespace

uint32_t TokenAddress(uint32_t client_ip) {
  unsigned char b[4];
  memcpy(b, &client_ip, sizeof b);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

std::string BaseToken(uint32_t client_ip, uint32_t server_id, uint32_t user_id, uint32_t sequence,
                      const char *hash) {
  char text[TOKEN_TEXT_MAX];
  // Fixed widths keep neighbouring fields from running together, and the mask holds the user to
  // four digits: 0x1002A is written as "002A".
  int n = snprintf(text, sizeof text, "%s%08X%04X%08X%08X%s", SESSION_COOKIE_NAME, server_id,
                   user_id & 0xFFFF, sequence, TokenAddress(client_ip), or_empty(hash));
  if (n < 0 || static_cast<size_t>(n) >= sizeof text) return std::string();
  return md5_hex(text);
}

std::string FormatSessionCookie(uint32_t server_id, uint32_t user_id, uint32_t sequence,
                                uint32_t type, std::string_view token) {
  char head[COOKIE_TOKEN_AT + 1];
  // The fixed widths have to fill the head exactly up to COOKIE_TOKEN_AT. Without the masks a
  // larger user or type would take more digits and push the end of the head out of the buffer.
  snprintf(head, sizeof head, "%s%08X%04X%08X%04X", SESSION_COOKIE_NAME, server_id,
           user_id & 0xFFFF, sequence, type & 0xFFFF);
  return std::string(head) + std::string(token);
}

size_t CreateSecurityToken(uint32_t type, const TokenArguments &a, std::string *token) {
  token->clear();
  switch (type) {
    case TOKEN_DISABLED:
      trace("CreateSecurityToken[%d]: disabled\n", a.RequestNumber);
      return 0;
    case TOKEN_FORWARDED:
      return forwarded_token(a, token);
    case TOKEN_SESSION:
    case TOKEN_LOGIN:
    case TOKEN_PASSWORD:
      break;
    default:
      return 0;
  }
  *token = BaseToken(a.ClientIp, a.ServerId, a.UserId, a.Sequence, a.BaseHash);
  if (token->empty()) {
    trace("CreateSecurityToken[%d]: buffer overflow check failed\n", a.RequestNumber);
    return 0;
  }
  if (type == TOKEN_SESSION) return token->size();
  if (!starts_with(a.Received, *token)) {
    trace(type == TOKEN_LOGIN ? "CreateSecurityToken[%dpw]: user/password rejected\n"
                              : "CreateSecurityToken[%dac]: user/password rejected\n",
          a.RequestNumber);
    return token->size();  // shorter than the received token, so the comparison fails
  }
  if (type == TOKEN_LOGIN) {
    *token += login_proof(a.CookieText, a.ClaimedUser, a.ClaimedHash);
    return token->size();
  }
  token->assign(a.Received);  // a password change: only the base part is compared
  return DIGEST_DIGITS;
}

int AcceptSecurityToken(uint32_t type, const TokenArguments &a) {
  std::string token;
  size_t length = CreateSecurityToken(type, a, &token);
  size_t expected = type == TOKEN_PASSWORD ? std::min<size_t>(a.Received.size(), DIGEST_DIGITS)
                                           : a.Received.size();
  // Length 0 is a refusal by CreateSecurityToken. The lengths must agree before the texts are
  // compared, so a session or login token with characters missing or added fails even if its
  // beginning matches.
  if (length == 0 || length != expected || token.size() < length) return 0;
  return a.Received.substr(0, length) == std::string_view(token).substr(0, length) ? 1 : 0;
}

// Returns the header pointer itself when there is nothing to convert, otherwise a block from the
// caller's pool, so the result must not be freed on its own. The new text ends with the cookie;
// what followed its semicolon is not copied.
const char *RetokenForwardedCookie(const char *header, const char *hash, uint32_t sequence,
                                   uint32_t reserved, uint32_t *root, uint32_t *group) {
  if (!header) return header;
  const char *found = strstr(header, SESSION_COOKIE_NAME);
  if (!found) return header;
  const char *start = header;
  while (*start == ' ' || *start == '\t') start++;
  size_t before = static_cast<size_t>(found - start);
  size_t cookie = strcspn(found, ";");
  if (cookie < COOKIE_PROVEN_LENGTH) return header;
  std::string text(found, cookie);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  if (text.size() < COOKIE_PROVEN_LENGTH) return header;
  std::string rest = text.substr(COOKIE_PROVEN_LENGTH);
  text.resize(COOKIE_PROVEN_LENGTH);
  char fields[FORWARD_PROOF_AT - FORWARD_SEQUENCE_AT + 1];
  snprintf(fields, sizeof fields, "%08X%08X", sequence, reserved);
  text.replace(COOKIE_TYPE_AT, 4, "0003");
  text += fields;
  const char *h = hash && strlen(hash) == DIGEST_DIGITS ? hash : NO_HASH;
  text += h;
  text += rest;
  // The digest has to come last: it covers the new type, the sequence and the rest, with the hash
  // still in the proof's place.
  text.replace(FORWARD_PROOF_AT, DIGEST_DIGITS, md5_hex(text));
  size_t total = before + text.size();
  auto *out = static_cast<char *>(VltWbsoCallocMemory(root, group, 1, total + 1, TAG, __LINE__));
  memcpy(out, start, before);
  memcpy(out + before, text.data(), text.size());
  out[total] = '\0';
  return out;
}

bool ServiceLoginCookie(std::string_view other, const char *admin_hash, std::string *cookie) {
  size_t at = FindSessionCookie(other);
  if (at == std::string_view::npos || other.size() - at < COOKIE_PROVEN_LENGTH) return false;
  std::string text(other.substr(at, COOKIE_PROVEN_LENGTH));
  text.replace(0, COOKIE_NAME_LENGTH, SESSION_COOKIE_NAME);
  // Set before login_proof runs, since the type lies within the 68 characters that the proof
  // covers.
  text.replace(COOKIE_TYPE_AT, 4, "0002");
  *cookie = text + login_proof(text, "administrator", admin_hash);
  return true;
}

bool UnscramblePasswordHash(char *digits, const char *key) {
  for (size_t i = 0; digits[i] && key[i]; i++) {
    int d = HexDigitValue(digits[i]), k = HexDigitValue(key[i]);
    if (d < 0 || k < 0) return false;
    // XOR of two hex digits, written in place: A with key digit 3 is 10 ^ 3 = 9, and 9 with 3
    // gives A again. The loop ends with the shorter text, and a false return leaves the digits
    // before the bad one already changed.
    digits[i] = "0123456789ABCDEF"[d ^ k];
  }
  return true;
}

int PasswordChangeChecksum(std::string_view hash, std::string_view tail) {
  constexpr size_t TAIL = DIGEST_DIGITS + 8;
  if (hash.size() != DIGEST_DIGITS || tail.size() != TAIL) return 0;
  uint32_t given = 0;
  for (char c : tail.substr(DIGEST_DIGITS)) {
    int d = HexDigitValue(c);
    if (d < 0) return 0;
    given = (given << 4) | static_cast<uint32_t>(d);
  }
  // The tail is 32 characters followed by 8 checksum digits. The checksum is the first 8 digits of
  // the MD5 over the hash and those 32 characters; both are compared as numbers, so the case of
  // the digits does not matter.
  std::string digest = md5_hex(std::string(hash) + std::string(tail.substr(0, DIGEST_DIGITS)));
  uint32_t expected = 0;
  for (size_t i = 0; i < 8; i++)
    expected = (expected << 4) | static_cast<uint32_t>(HexDigitValue(digest[i]));
  return given == expected ? 1 : 0;
}

}  // namespace wssvc
