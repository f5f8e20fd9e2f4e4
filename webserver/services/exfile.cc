// Extension file image. Every count is checked against the bytes left before anything is
// allocated for it, and every text must end with its NUL inside the data.
#include "webserver/services/exfile.h"

#include <cstring>

#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"

namespace wssvc {

namespace {

constexpr const char *TAG = "register";

// Going through le_u32 fixes the byte order whatever the host uses: 2036, which is 0x7F4, goes out
// as F4 07 00 00.
void put_u32(std::string *out, uint32_t v) {
  rt::le_u32 w;
  w.set(v);
  out->append(reinterpret_cast<const char *>(w.b), sizeof w.b);
}

// A null text is written as a lone NUL, just like an empty one, and the reader turns both into
// null. The difference between the two does not survive a round trip.
void put_text(std::string *out, const char *text) {
  if (text) out->append(text);
  out->push_back('\0');
}

// Writes the words of all entries first and then all texts in the same order, as get_messages
// reads them. One message "en", "Hi" plus its terminator gives 2 * 12 bytes of words, then 3 + 3 +
// 1 + 1 bytes of texts, 32 in all.
void put_messages(std::string *out, const WBSOMessage *list, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    bool entry = list && list[i].Size != 0;
    put_u32(out, entry ? EX_MESSAGE_SIZE : 0);
    put_u32(out, entry && list[i].Language ? 1 : 0);
    put_u32(out, entry && list[i].Content ? 1 : 0);
  }
  // Callers pass count 0 along with a null list, so in that case the block is empty.
  if (!list) return;
  for (uint32_t i = 0; i < count; i++) {
    put_text(out, list[i].Language);
    put_text(out, list[i].Content);
  }
}

// Properties and status items share their image: {Size, Name, count, list, a, b}.
template <typename T>
void put_items(std::string *out, const T *list, uint32_t count, uint32_t T::*a, uint32_t T::*b) {
  for (uint32_t i = 0; i < count; i++) {
    // The words follow the item even past its terminator, so that the texts written below
    // always match the counts a reader finds here.
    const T zero{};
    const T &item = list ? list[i] : zero;
    put_u32(out, item.Size != 0 ? EX_ITEM_SIZE : 0);
    put_u32(out, item.Name ? 1 : 0);
    // Without a description list the count goes out as 0 whatever the item holds, since get_items
    // refuses a nonzero count whose presence word is 0.
    put_u32(out, item.Description ? item.DescriptionCount : 0);
    put_u32(out, item.Description ? 1 : 0);
    put_u32(out, item.*a);
    put_u32(out, item.*b);
  }
  if (!list) return;
  // Each name is followed by that item's complete message block, words and texts, before the next
  // name starts. The second loop of get_items depends on this nesting.
  for (uint32_t i = 0; i < count; i++) {
    put_text(out, list[i].Name);
    put_messages(out, list[i].Description, list[i].Description ? list[i].DescriptionCount : 0);
  }
}

template <size_t N>
void put_field(char (&field)[N], const char *text) {
  // At most N - 1 bytes are copied, so the zeroed image of the caller supplies the NUL and the
  // padding. A 70-character text in the 60-byte Redirect keeps its first 59 characters.
  size_t n = strnlen(text, N - 1);
  memcpy(field, text, n);
}

template <size_t N>
void get_field(char (&field)[N], const char (&image)[N]) {
  // The forced NUL ends the text even when the file filled the whole field. Both parameters share
  // N, so a field whose size differs from its image does not compile.
  memcpy(field, image, N - 1);
  field[N - 1] = '\0';
}

// Bounded reading of the bytes after an entry.
class Reader {
 public:
  // The offset must not exceed size: every bound below is computed as size_ - at_, which is
  // unsigned and would wrap. The methods keep at_ at or below size_ from then on.
  Reader(const unsigned char *bytes, size_t size, size_t offset)
      : p_(bytes), size_(size), at_(offset) {}
  size_t offset() const { return at_; }
  bool u32(uint32_t *v) {
    if (size_ - at_ < 4) return false;
    rt::le_u32 w;
    memcpy(w.b, p_ + at_, 4);
    *v = w.get();
    at_ += 4;
    return true;
  }
  // The product is taken in 64 bits because count comes straight from the file. 200,000,000 items
  // of 24 bytes are 4,800,000,000, which in 32 bits would wrap to 505,032,704 and could pass.
  bool fits(uint64_t count, uint64_t each) const { return count * each <= size_ - at_; }
  // A text up to its NUL, copied into the pool; an empty text stays null.
  bool text(PoolPlace place, char **out) {
    // With no bytes left the search length is 0 and finds nothing, so a text missing at the end of
    // the data fails here as well.
    const void *nul = memchr(p_ + at_, '\0', size_ - at_);
    if (!nul) return false;
    const char *s = reinterpret_cast<const char *>(p_ + at_);
    at_ = static_cast<size_t>(static_cast<const unsigned char *>(nul) - p_) + 1;
    *out = *s ? wscore::DuplicatePoolString(place.root, place.group, s, TAG, __LINE__) : nullptr;
    return true;
  }

 private:
  const unsigned char *p_;
  size_t size_;
  size_t at_;
};

// A message block of count entries; present says whether its texts follow.
bool get_messages(Reader *r, PoolPlace place, uint32_t count, bool present, WBSOMessage **out) {
  *out = nullptr;
  // Checked before the allocation, so a forged or damaged count can't ask for far more memory than
  // the file has bytes to back.
  if (!r->fits(count, EX_MESSAGE_SIZE)) return false;
  WBSOMessage *list = nullptr;
  if (present)
    list = static_cast<WBSOMessage *>(wscore::VltWbsoCallocMemory(
        place.root, place.group, count, sizeof(WBSOMessage), TAG, __LINE__));
  *out = list;
  // The list is already stored in *out, so a failure from here on can return at once and leave the
  // cleanup to ex_free_lists.
  for (uint32_t i = 0; i < count; i++) {
    uint32_t size = 0, language = 0, content = 0;
    if (!r->u32(&size) || !r->u32(&language) || !r->u32(&content)) return false;
    // The last entry keeps the Size 0 of the calloc whatever the file says, so the list always
    // ends in a terminator: of 3 entries only the first two can get a Size. The value is the size
    // of the struct in memory, not the 12 of the image.
    if (list && size != 0 && i + 1 < count) list[i].Size = sizeof(WBSOMessage);
  }
  if (!present) return true;
  for (uint32_t i = 0; i < count; i++) {
    // Both texts are read for every entry, even a terminator, because the writer puts them there
    // and the position has to move past them.
    if (!r->text(place, &list[i].Language) || !r->text(place, &list[i].Content)) return false;
    if (list[i].Size == 0) {  // the terminator and anything after it carry no texts
      wscore::VltWbsoFreeMemoryAndNull(&list[i].Language, TAG, __LINE__);
      wscore::VltWbsoFreeMemoryAndNull(&list[i].Content, TAG, __LINE__);
    }
  }
  return true;
}

template <typename T>
bool get_items(Reader *r, PoolPlace place, uint32_t count, bool present, T **out, uint32_t T::*a,
               uint32_t T::*b) {
  *out = nullptr;
  if (!r->fits(count, EX_ITEM_SIZE)) return false;
  if (!present) {
    uint32_t skip;
    // An item is six words, and fits has already shown that they are there, so the results of the
    // reads can be ignored.
    for (uint64_t i = 0; i < uint64_t{count} * 6; i++) (void)r->u32(&skip);
    return true;
  }
  T *list = static_cast<T *>(
      wscore::VltWbsoCallocMemory(place.root, place.group, count, sizeof(T), TAG, __LINE__));
  *out = list;
  // The words of all items come before the first text, so the description flags have to be
  // remembered until the second loop. The items themselves have no field for them.
  uint32_t *presence = static_cast<uint32_t *>(
      wscore::VltWbsoCallocMemory(place.root, place.group, count, sizeof(uint32_t), TAG, __LINE__));
  bool ok = true;
  for (uint32_t i = 0; ok && i < count; i++) {
    uint32_t size = 0, name = 0;
    // The order of the reads is the order of the words in the image. The name word is read only to
    // step over it, as a name text follows in any case.
    ok = r->u32(&size) && r->u32(&name) && r->u32(&list[i].DescriptionCount) &&
         r->u32(&presence[i]) && r->u32(&(list[i].*a)) && r->u32(&(list[i].*b));
    if (ok && size != 0 && i + 1 < count) list[i].Size = sizeof(T);
    // Without this agreement, get_messages could be told to skip texts for a count that isn't 0,
    // and everything after would be read from the wrong position.
    ok = ok && (list[i].DescriptionCount == 0) == (presence[i] == 0);
  }
  for (uint32_t i = 0; ok && i < count; i++)
    ok = r->text(place, &list[i].Name) &&
         get_messages(r, place, list[i].DescriptionCount, presence[i] != 0, &list[i].Description);
  // Both loops carry ok instead of returning early so that this temporary array is freed on
  // failure too.
  wscore::VltWbsoFreeMemory(presence, TAG, __LINE__);
  return ok;
}

}  // namespace

// The image starts zeroed, so EntryPoints, Next and Handle are written as 0 and no pointer of this
// process reaches the file. The three blocks carry no offsets, so their order must stay the one
// ex_image_next reads.
void ex_image_append(const WBSOIsapiReference &e, std::string *out) {
  ExEntryImage image{};
  image.Size.set(EX_ENTRY_SIZE);
  put_field(image.Name, e.Name);
  put_field(image.File, e.File);
  put_field(image.Script, e.Script);
  put_field(image.UrlBase, e.UrlBase);
  image.Flags.set(e.Flags);
  // A count without its list is written as no list, which a reader accepts.
  uint32_t descriptions = e.Description ? e.DescriptionCount : 0;
  uint32_t properties = e.Properties ? e.PropertiesCount : 0;
  uint32_t statuses = e.Status ? e.StatusCount : 0;
  image.DescriptionCount.set(descriptions);
  image.DescriptionPresent.set(descriptions ? 1 : 0);
  image.PropertiesCount.set(properties);
  image.PropertiesPresent.set(properties ? 1 : 0);
  image.StatusCount.set(statuses);
  image.StatusPresent.set(statuses ? 1 : 0);
  image.Version.set(e.Version.Version);
  put_field(image.VersionDescription, e.Version.Description);
  put_field(image.Redirect, e.Redirect);
  put_field(image.DeviceId, e.DeviceId);
  put_field(image.ExtensionId, e.ExtensionId);
  put_field(image.HostName, e.HostName);
  put_field(image.HostInetAddress, e.HostInetAddress);
  put_field(image.HostInetPort, e.HostInetPort);
  out->append(reinterpret_cast<const char *>(&image), sizeof image);
  put_messages(out, e.Description, descriptions);
  put_items(out, e.Properties, properties, &WBSOProperty::ReadAccess, &WBSOProperty::WriteAccess);
  put_items(out, e.Status, statuses, &WBSOStatus::Condition, &WBSOStatus::Status);
}

// The texts of an entry sit in arrays inside it, which leaves these three lists as the only pool
// memory that ex_image_next hands out.
void ex_free_lists(WBSOIsapiReference *e) {
  VltWbsoFreeWBSOMessage(&e->Description, &e->DescriptionCount);
  FreeWBSOProperty(&e->Properties, &e->PropertiesCount);
  FreeWBSOStatus(&e->Status, &e->StatusCount);
}

// Call it repeatedly with the same offset variable until it returns something other than ENTRY.
// The offset moves only on ENTRY, so a further call after a BAD result would meet the same entry
// again.
ExRead ex_image_next(const void *bytes, size_t size, size_t *offset, PoolPlace place,
                     WBSOIsapiReference *out) {
  const auto *p = static_cast<const unsigned char *>(bytes);
  *out = WBSOIsapiReference{};
  // The first test keeps the subtraction from wrapping. One to three leftover bytes can't hold a
  // Size and count as the end, not as an error.
  if (*offset >= size || size - *offset < 4) return ExRead::END;
  rt::le_u32 first;
  memcpy(first.b, p + *offset, 4);
  if (first.get() == 0) return ExRead::END;
  if (first.get() != EX_ENTRY_SIZE || size - *offset < EX_ENTRY_SIZE) return ExRead::BAD_SIZE;
  ExEntryImage image;
  memcpy(&image, p + *offset, sizeof image);
  out->Size = sizeof(WBSOIsapiReference);
  get_field(out->Name, image.Name);
  get_field(out->File, image.File);
  get_field(out->Script, image.Script);
  get_field(out->UrlBase, image.UrlBase);
  out->Flags = image.Flags.get();
  out->Version.Version = image.Version.get();
  get_field(out->Version.Description, image.VersionDescription);
  get_field(out->Redirect, image.Redirect);
  get_field(out->DeviceId, image.DeviceId);
  get_field(out->ExtensionId, image.ExtensionId);
  get_field(out->HostName, image.HostName);
  get_field(out->HostInetAddress, image.HostInetAddress);
  get_field(out->HostInetPort, image.HostInetPort);
  auto agree = [](const rt::le_u32 &count, const rt::le_u32 &present) {
    return (count.get() == 0) == (present.get() == 0);
  };
  Reader r(p, size, *offset + EX_ENTRY_SIZE);
  ExRead result = ExRead::ENTRY;
  // The counts are set before the lists are read because get_messages and get_items store only the
  // list pointer, while ex_free_lists passes on both.
  out->DescriptionCount = image.DescriptionCount.get();
  out->PropertiesCount = image.PropertiesCount.get();
  out->StatusCount = image.StatusCount.get();
  // Each block begins where the one before it ended, so the chain stops at the first bad block and
  // its result names that block.
  if (!agree(image.DescriptionCount, image.DescriptionPresent) ||
      !get_messages(&r, place, out->DescriptionCount, image.DescriptionPresent.get() != 0,
                    &out->Description))
    result = ExRead::BAD_DESCRIPTION;
  else if (!agree(image.PropertiesCount, image.PropertiesPresent) ||
           !get_items(&r, place, out->PropertiesCount, image.PropertiesPresent.get() != 0,
                      &out->Properties, &WBSOProperty::ReadAccess, &WBSOProperty::WriteAccess))
    result = ExRead::BAD_PROPERTIES;
  else if (!agree(image.StatusCount, image.StatusPresent) ||
           !get_items(&r, place, out->StatusCount, image.StatusPresent.get() != 0, &out->Status,
                      &WBSOStatus::Condition, &WBSOStatus::Status))
    result = ExRead::BAD_STATUS;
  // A failed block may leave its own list half filled and earlier lists complete, so all three are
  // released together.
  if (result != ExRead::ENTRY) {
    ex_free_lists(out);
    return result;
  }
  *offset = r.offset();
  return result;
}

}  // namespace wssvc
