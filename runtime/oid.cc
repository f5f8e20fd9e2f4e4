/*
 * Turns OIDs between dotted text and word arrays, compares them, and tests whether one falls in a
 * supported MIB group. Parsing counts the dots first, so one allocation of the right length is
 * filled afterwards. Words are held unsigned but printed signed, and parsing undoes that. Records
 * come from malloc here and go back through oid_free, which OidPtr calls for the text-based group
 * test.
 */
#include "runtime/oid.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "runtime/lib.h"

namespace rt {

static constexpr const char ENTERPRISES[] = "enterprises";
static constexpr size_t ENTERPRISES_LEN = sizeof ENTERPRISES - 1;  // 11
static constexpr const char ENTERPRISES_DOTTED[] = "1.3.6.1.4.1";
static constexpr const char ENTERPRISES_PREFIX[] = "1.3.6.1.4.1.";
static constexpr const char ENTERPRISES_SHOWN[] = "enterprises.";
static_assert(sizeof ENTERPRISES_PREFIX == sizeof ENTERPRISES_SHOWN, "replaced in place");

// Work area of an expanded "enterprises" text, NUL included.
static constexpr size_t EXPAND_MAX = 256;

// One word at p: optional white space and sign, then decimal digits. The value is taken modulo
// 2^32 (unsigned arithmetic, so long digit runs wrap instead of overflowing).
static uint32_t read_word(const char *p) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10u + static_cast<uint32_t>(*p++ - '0');
  // Negation wraps too: "-1" gives 0 - 1 = 4294967295, which oid_to_text prints as "-1" again, so
  // such a word survives the round trip.
  return negative ? 0u - v : v;
}

static oid_rec *parse_dotted(const char *text) {
  // Dots plus one: "1.3.6" has two dots and three words. An empty text therefore still gives one
  // word, 0.
  size_t count = 1;
  for (const char *p = text; *p; ++p)
    if (*p == '.') ++count;
  // Checked before the cast below, since the record keeps its count in 16 bits.
  if (count > INT16_MAX) return nullptr;

  auto *rec = static_cast<oid_rec *>(std::malloc(sizeof(oid_rec)));
  if (rec == nullptr) return nullptr;
  rec->count = static_cast<int16_t>(count);
  // Zeroed memory matters: "1.3." counts three words, but the loop stops at the end of the text
  // after two, leaving 1, 3, 0.
  rec->words = static_cast<uint32_t *>(std::calloc(count, sizeof(uint32_t)));
  if (rec->words == nullptr) {
    std::free(rec);
    return nullptr;
  }
  // A text ending in "." or holding ".." yields fewer numbers; the words not reached stay 0.
  size_t n = 0;
  for (const char *p = text; *p && n < count;) {
    rec->words[n++] = read_word(p);
    // Moves on to the next dot whatever read_word stopped at, so "12ab.3" gives 12 and 3.
    p = std::strchr(p, '.');
    if (p == nullptr) break;
    ++p;
  }
  return rec;
}

oid_rec *vlt_make_oid_from_dot(const char *text) {
  if (text == nullptr) return nullptr;
  if (std::strncmp(text, ENTERPRISES, ENTERPRISES_LEN) != 0) return parse_dotted(text);

  char expanded[EXPAND_MAX];
  // The rest of the text keeps its own leading dot: "enterprises.94761.10" becomes
  // "1.3.6.1.4.1.94761.10", eight words. snprintf returns the length it needed, so a result of 256
  // or more means the text was cut and is refused.
  int n =
      std::snprintf(expanded, sizeof expanded, "%s%s", ENTERPRISES_DOTTED, text + ENTERPRISES_LEN);
  if (n < 0 || static_cast<size_t>(n) >= sizeof expanded) return nullptr;
  return parse_dotted(expanded);
}

oid_rec *oid_new(const uint32_t *words, int count) {
  // A null array is accepted with a count of 0, which is why the copy below is guarded.
  if (count < 0 || count > INT16_MAX || (count > 0 && words == nullptr)) return nullptr;
  auto *rec = static_cast<oid_rec *>(std::malloc(sizeof(oid_rec)));
  if (rec == nullptr) return nullptr;
  // One word at least, so an empty OID still owns a valid block.
  rec->words = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * (count > 0 ? count : 1)));
  if (rec->words == nullptr) {
    std::free(rec);
    return nullptr;
  }
  if (count > 0) std::memcpy(rec->words, words, sizeof(uint32_t) * count);
  rec->count = static_cast<int16_t>(count);
  return rec;
}

oid_rec *oid_make(const uint32_t *words, int count) { return oid_new(words, count); }

oid_rec *oid_copy(const oid_rec *oid) {
  if (oid == nullptr) return nullptr;
  return oid_new(oid->words, oid->count);
}

void oid_free(oid_rec *oid) {
  if (oid == nullptr) return;
  // The words go first, because their address is held in the record.
  std::free(oid->words);
  std::free(oid);
}

int oid_to_text(const oid_rec *oid, char *buf, size_t size) {
  if (buf == nullptr || size == 0) return -1;
  // Set before the null test, so a null oid also leaves an empty text behind.
  buf[0] = '\0';
  if (oid == nullptr) return -1;
  size_t used = 0;
  for (int i = 0; i < oid->count; ++i) {
    int n = std::snprintf(buf + used, size - used, i == 0 ? "%d" : ".%d",
                          static_cast<int32_t>(oid->words[i]));
    // n excludes the NUL, so n equal to the space left is already too long: "1.3.6" fits 6 bytes
    // but fails with 5.
    if (n < 0 || static_cast<size_t>(n) >= size - used) {
      buf[0] = '\0';
      return -1;
    }
    used += static_cast<size_t>(n);
  }
  return 0;
}

int oid_compare(const oid_rec *a, const oid_rec *b) {
  int16_t shorter = a->count < b->count ? a->count : b->count;
  for (int i = 0; i < shorter; ++i) {
    if (a->words[i] < b->words[i]) return -1;
    if (a->words[i] > b->words[i]) return 1;
  }
  if (a->count < b->count) return -1;
  if (a->count > b->count) return 1;
  return 0;
}

bool same_maker_subtree(const oid_rec *a, const oid_rec *b) {
  // The length tests must come first: they guard the reads of words 6 and 7.
  return a->count > MAKER_GROUP_WORD && b->count > MAKER_GROUP_WORD &&
         a->words[6] == MAKER_ENTERPRISE && b->words[6] == MAKER_ENTERPRISE &&
         a->words[MAKER_GROUP_WORD] == b->words[MAKER_GROUP_WORD];
}

int oid_words_to_text(char *buf, size_t size, const uint32_t *words, size_t len_bytes) {
  if (buf == nullptr || size == 0) return -1;
  buf[0] = '\0';
  size_t used = 0;
  // Whole words count, so 10 bytes give two words and the last 2 bytes are ignored.
  for (size_t i = 0; i < len_bytes / sizeof(uint32_t); ++i) {
    // The longest number, "-2147483648", takes 12 bytes with its NUL.
    char num[16];
    int n = std::snprintf(num, sizeof num, "%d", static_cast<int32_t>(words[i]));
    size_t need = static_cast<size_t>(n) + (i == 0 ? 0 : 1);
    // Counts the separating dot and the final NUL before anything is written to buf.
    if (used + need + 1 > size) return -1;
    if (i != 0) buf[used++] = '.';
    std::memcpy(buf + used, num, static_cast<size_t>(n) + 1);
    used += static_cast<size_t>(n);
  }
  // Both prefixes are 12 characters and no NUL is copied, so the tail stays in place:
  // "1.3.6.1.4.1.94761" becomes "enterprises.94761". Without a dot after the sixth word the digits
  // remain.
  if (std::strncmp(buf, ENTERPRISES_PREFIX, sizeof ENTERPRISES_PREFIX - 1) == 0)
    std::memcpy(buf, ENTERPRISES_SHOWN, sizeof ENTERPRISES_SHOWN - 1);
  return 0;
}

int is_supported_mib_group(const oid_rec *oid) {
  // The group arc counts only below the maker's enterprise arc 1.3.6.1.4.1.94761.
  static constexpr uint32_t MAKER_PREFIX[] = {1, 3, 6, 1, 4, 1, MAKER_ENTERPRISE};
  static_assert(std::size(MAKER_PREFIX) == MAKER_GROUP_WORD);
  if (oid == nullptr || oid->count <= MAKER_GROUP_WORD) return 0;
  for (int i = 0; i < MAKER_GROUP_WORD; ++i)
    if (oid->words[i] != MAKER_PREFIX[i]) return 0;
  uint32_t group = oid->words[MAKER_GROUP_WORD];
  // Must precede the cast, as the lookup takes an int.
  if (group > INT_MAX) return 0;
  return get_mib_condition(static_cast<int>(group)) != -1 ? 1 : 0;
}

int is_supported_mib_oid(const char *text) {
  OidPtr oid(vlt_make_oid_from_dot(text));
  // A text that cannot be parsed arrives here as null and gives 0.
  return is_supported_mib_group(oid.get());
}

}  // namespace rt
