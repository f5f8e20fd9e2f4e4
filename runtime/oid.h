// Object identifiers as word arrays, and their dotted-text form.
//
// An oid_rec and its word array are malloc'd blocks owned by whoever holds the record; oid_free
// releases both. Records live in one process only and are never stored, so they are native
// structs. Dotted text is decimal words joined by "."; a text that begins with "enterprises"
// stands for 1.3.6.1.4.1 followed by the rest of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace rt {

struct oid_rec {
  int16_t count;    // number of words; compared and copied as 16 bits
  uint32_t *words;  // count words, malloc'd
};

// The maker's enterprise arc 1.3.6.1.4.1.94761: word 6 of every OID of the suite's groups.
inline constexpr uint32_t MAKER_ENTERPRISE = 94761;
inline constexpr int MAKER_GROUP_WORD = 7;  // index of the group arc (10, 11, 21)

// Parses dotted text; null on an allocation failure, a null text, an "enterprises" text that does
// not fit 255 characters once expanded, or more words than a 16-bit count holds. Each word is an
// optional sign and decimal digits (no digits read as 0, so a bad word becomes 0), taken modulo
// 2^32: "-1" is 4294967295.
[[nodiscard]] oid_rec *vlt_make_oid_from_dot(const char *text);

// A new record holding a copy of count words; null on an allocation failure or a negative count.
[[nodiscard]] oid_rec *oid_new(const uint32_t *words, int count);
[[nodiscard]] oid_rec *oid_make(const uint32_t *words, int count);
[[nodiscard]] oid_rec *oid_copy(const oid_rec *oid);

// Frees the words and the record; null is allowed.
void oid_free(oid_rec *oid);

// Writes the dotted text, each word as a signed decimal ("%d"), into buf of size bytes.
// 0, or -1 when the text does not fit (buf then holds an empty text) or oid is null.
[[nodiscard]] int oid_to_text(const oid_rec *oid, char *buf, size_t size);

// Order of OIDs: word by word as unsigned numbers, then the shorter first. -1, 0 or 1.
int oid_compare(const oid_rec *a, const oid_rec *b);

// True when both OIDs are longer than 7 words and lie in the same group of the maker's arc.
bool same_maker_subtree(const oid_rec *a, const oid_rec *b);

// Writes len_bytes / 4 words as "%d" joined by "." into buf of size bytes; a text that begins
// with "1.3.6.1.4.1." is then shown as "enterprises.". 0, or -1 when the text does not fit.
[[nodiscard]] int oid_words_to_text(char *buf, size_t size, const uint32_t *words,
                                    size_t len_bytes);

// 1 when word 7 of the OID is a group of the suite's MIB group table, else 0 (also for OIDs of
// fewer than 8 words).
int is_supported_mib_group(const oid_rec *oid);
// The same on dotted text.
int is_supported_mib_oid(const char *text);

// Owner for records returned above.
struct OidFree {
  void operator()(oid_rec *oid) const { oid_free(oid); }
};
using OidPtr = std::unique_ptr<oid_rec, OidFree>;

}  // namespace rt
