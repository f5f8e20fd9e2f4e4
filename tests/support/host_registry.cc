/*
 * Builds a small registry whose gaps and odd values give the peer's answers their edge cases, and
 * converts between dotted OIDs and request or reply frames. The objects go through write_object,
 * except for one file written by hand so that it is no record. A test sets $SBX_ROOT first, writes
 * the registry, sends what request builds and compares text of the reply.
 */
#include "tests/support/host_registry.h"

#include "runtime/paths.h"
#include "tests/support/fixtures.h"
#include "tests/support/registry_files.h"

namespace sbxtest {

void write_host_registry() {
  write_object("host/misc",
               {num_item("vltHoMibRevMajor", rt::ITEM_SIGNED, 1),
                num_item("vltHoMibRevMinor", rt::ITEM_SIGNED, 18),
                num_item("vltHoMibCondition", rt::ITEM_SIGNED, 2),
                num_item("vltHoOsCommonPollFreq", rt::ITEM_SIGNED, 30, rt::ACCESS_RDWR)});
  // The role gets a slot of 16 bytes although "web" needs 4, which leaves room for a longer value
  // to be set.
  write_object(
      "host/info",
      {text_item("vltHoName", rt::ITEM_STRING, "box"), num_item("vltHoOsType", rt::ITEM_SIGNED, 5),
       text_item("vltHoSystemRole", rt::ITEM_STRING, "web", 16, rt::ACCESS_RDWR)});
  // Row 2 is left out, so a walk must step from 1 to 3. The minimum tells the rows apart: row 3
  // holds 13.
  for (int row : {0, 1, 3})
    write_object("host/cpu." + std::to_string(row),
                 {num_item("vltHoCpuUtilUnitIndex", rt::ITEM_SIGNED, static_cast<uint32_t>(row)),
                  num_item("vltHoCpuUtilMin", rt::ITEM_SIGNED, static_cast<uint32_t>(10 + row))});
  // A row whose file is not a record: it counts as missing.
  std::string bad = rt::suite_path(rt::REGISTRY_ROOT) + "/host/cpu.2";
  FILE *f = std::fopen(bad.c_str(), "w");
  if (f != nullptr) {
    std::fputs("not a record", f);
    std::fclose(f);
  }
  // The free size has its top bit set: it is 4294967280 unsigned, but would read as -16 if taken
  // as signed.
  write_object("host/memory",
               {num_item("vltHoPhysicalMemorySize", rt::ITEM_SIGNED, 2048),
                num_item("vltHoPhysicalMemoryFree", rt::ITEM_UNSIGNED, 0xFFFFFFF0u),
                num_item("vltHoPagingMemorySize", 6, 77), num_item("vltHoPagingMemoryFree", 9, 1)});
  // The explicit length 4 keeps the zero bytes of the binary version, where a plain literal would
  // end at the first. The name takes 301 bytes, one more than its text.
  write_object("host/swver.1",
               {text_item("vltHoSwVerDate", rt::ITEM_RAW, std::string("\x07\xea\x0c\x15", 4)),
                text_item("vltHoSwVerName", rt::ITEM_STRING, std::string(300, 'n')),
                text_item("vltHoSwVerVersionBinary", 5, std::string("\x0a\x00\x00\x01", 4))});
  write_object("host/appliance", {num_item("vltApMibRevMajor", rt::ITEM_SIGNED, 1)});
  write_object("threshold/entry.1",
               {text_item("vltMeAlarmVariable", rt::ITEM_OID, HO + "2.13.1.0")});
}

rt::RouterData request(int type, const std::string &oid) {
  rt::RouterData d;
  d.request_type = type;
  auto w = words(oid);
  // The OID must not have more parts than d.oid has room for.
  std::copy(w.begin(), w.end(), d.oid);
  d.oid_length = static_cast<uint32_t>(w.size());
  return d;
}

std::vector<uint32_t> words(const std::string &oid) {
  std::vector<uint32_t> w;
  std::size_t i = 0;
  while (i < oid.size()) {
    std::size_t j = oid.find('.', i);
    if (j == std::string::npos) j = oid.size();
    w.push_back(static_cast<uint32_t>(std::stoul(oid.substr(i, j - i))));
    // Steps over the dot, so a trailing one adds no part: "1.3." gives 1 and 3. An empty part
    // inside, as in "1..3", makes stoul throw.
    i = j + 1;
  }
  return w;
}

std::string text(const rt::RouterData &reply) {
  std::string s;
  for (uint32_t i = 0; i < reply.oid_length; ++i)
    s += (i ? "." : "") + std::to_string(reply.oid[i]);
  return s;
}

}  // namespace sbxtest
