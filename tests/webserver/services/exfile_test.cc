// Extension files: the image of an entry and its lists, saving and reloading.
#include "webserver/services/exfile.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/webserver/services/support.h"
#include "webserver/core/pool.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/services/extension_files.h"
#include "webserver/services/registry.h"

namespace {

// The structures hold plain char pointers, so the const of the literals is cast away. Nothing may
// write through the result.
char *text(const char *s) { return const_cast<char *>(s); }

// A sample of each kind of list. Every list ends with an all-zero element, and its count includes
// that element: one description gives 2, the two help texts give 3.
struct Lists {
  wssvc::WBSOMessage description[2] = {
      {sizeof(wssvc::WBSOMessage), text("ENG"), text("Agent pages")}, {}};
  // The second message has a language but a null content, to check that a missing text survives
  // saving and reading.
  wssvc::WBSOMessage help[3] = {{sizeof(wssvc::WBSOMessage), text("ENG"), text("Read")},
                                {sizeof(wssvc::WBSOMessage), text("FRE"), nullptr},
                                {}};
  wssvc::WBSOProperty properties[2] = {{sizeof(wssvc::WBSOProperty), text("Config"), 3, help, 2, 4},
                                       {}};
  // Has no descriptions at all: count 0 and a null list belong together.
  wssvc::WBSOStatus status[2] = {{sizeof(wssvc::WBSOStatus), text("disk"), 0, nullptr, 5, 6}, {}};
};

// The entry borrows the arrays of l, so l must outlive it, and its lists must not be passed to
// ex_free_lists.
wssvc::WBSOIsapiReference entry_with(Lists &l) {
  wssvc::WBSOIsapiReference e{};
  e.Size = sizeof e;
  snprintf(e.Name, sizeof e.Name, "/agent");
  snprintf(e.HostName, sizeof e.HostName, "here");
  snprintf(e.HostInetPort, sizeof e.HostInetPort, "2301");
  e.Description = l.description;
  e.DescriptionCount = 2;
  e.Properties = l.properties;
  e.PropertiesCount = 2;
  e.Status = l.status;
  e.StatusCount = 2;
  return e;
}

// Copies four bytes because the offset may be unaligned. The value is in the host's byte order,
// and the caller ensures that at + 4 lies within the string.
uint32_t u32_at(const std::string &s, size_t at) {
  uint32_t v;
  memcpy(&v, s.data() + at, 4);
  return v;
}

TEST(ExtensionFileImage, OneMessageIsSavedWithItsTerminator) {
  wssvc::WBSOIsapiReference e{};
  e.Size = sizeof e;
  wssvc::WBSOMessage one[2] = {{sizeof(wssvc::WBSOMessage), text("ENG"), text("hi")}, {}};
  e.Description = one;
  e.DescriptionCount = 2;
  std::string image;
  wssvc::ex_image_append(e, &image);
  // The entry takes 2036 bytes and two 12-byte messages take 24, terminator included. Then come
  // "ENG" and "hi" with their NULs, 4 + 3, and one NUL for each of the terminator's two missing
  // texts, 2069 in all.
  ASSERT_EQ(image.size(), 2036u + 24 + 4 + 3 + 1 + 1);
  EXPECT_EQ(u32_at(image, 0), 2036u);
  EXPECT_EQ(u32_at(image, 1048), 2u);
  // Where the entry in memory has a pointer, the image holds 1 for a list that is present.
  EXPECT_EQ(u32_at(image, 1052), 1u);
  EXPECT_EQ(u32_at(image, 2036), 12u);
  EXPECT_EQ(u32_at(image, 2036 + 12), 0u);
  // The length 9 is given because the expected bytes contain NULs, at which a plain literal would
  // stop.
  EXPECT_EQ(image.substr(2036 + 24), std::string("ENG\0hi\0\0\0", 9));
}

TEST(ExtensionFileImage, EntriesReadBackWithTheirLists) {
  Lists l;
  wssvc::WBSOIsapiReference e = entry_with(l);
  std::string image;
  wssvc::ex_image_append(e, &image);
  wssvc::ex_image_append(e, &image);
  uint32_t root = 0, group = wscore::POOL_NEW_GROUP;
  // Sets up the pool and group in which the reader then allocates the lists it returns.
  wscore::VltWbsoCallocMemory(&root, &group, 1, 1, "test", __LINE__);
  // Shared by both reads: each one moves it past the entry just read, and after the second it
  // stands at the end of the image.
  size_t offset = 0;
  for (int i = 0; i < 2; i++) {
    wssvc::WBSOIsapiReference back;
    ASSERT_EQ(wssvc::ex_image_next(image.data(), image.size(), &offset, {&root, &group}, &back),
              wssvc::ExRead::ENTRY);
    EXPECT_STREQ(back.Name, "/agent");
    ASSERT_EQ(back.DescriptionCount, 2u);
    EXPECT_STREQ(back.Description[0].Content, "Agent pages");
    EXPECT_EQ(back.Description[1].Size, 0u);
    ASSERT_EQ(back.PropertiesCount, 2u);
    EXPECT_STREQ(back.Properties[0].Name, "Config");
    EXPECT_EQ(back.Properties[0].ReadAccess, 2u);
    EXPECT_EQ(back.Properties[0].WriteAccess, 4u);
    ASSERT_EQ(back.Properties[0].DescriptionCount, 3u);
    EXPECT_STREQ(back.Properties[0].Description[0].Language, "ENG");
    // A null text must come back as null and not as an empty string.
    EXPECT_EQ(back.Properties[0].Description[1].Content, nullptr);
    EXPECT_EQ(back.Status[0].Condition, 5u);
    EXPECT_EQ(back.Status[0].Description, nullptr);
    EXPECT_EQ(back.HttpExtensionProc, nullptr);
    wssvc::ex_free_lists(&back);
  }
  wssvc::WBSOIsapiReference end;
  // Running out of bytes exactly between two entries is a normal end, not an error.
  EXPECT_EQ(wssvc::ex_image_next(image.data(), image.size(), &offset, {&root, &group}, &end),
            wssvc::ExRead::END);
  wscore::VltWbsoFreePools(root, "test", __LINE__);
}

// Damages one value of a good image at a time and checks which part the reader blames.
TEST(ExtensionFileImage, DamagedImagesStopWithoutAnEntry) {
  Lists l;
  wssvc::WBSOIsapiReference e = entry_with(l);
  std::string good;
  wssvc::ex_image_append(e, &good);
  // Works on a copy, so each case differs from the good image in one 32-bit word only.
  auto patched = [&](size_t at, uint32_t v) {
    std::string s = good;
    memcpy(s.data() + at, &v, 4);
    return s;
  };
  // The status list is last in the image, so the missing byte is the final NUL of its texts.
  std::string no_nul = good;
  no_nul.resize(no_nul.size() - 1);
  // A count and its list marker must agree, and counts must fit the bytes present. 0x40000000
  // messages of 12 bytes would come to 0 in 32-bit arithmetic, so an unguarded product would look
  // harmless. A zero size or fewer than four bytes counts as the end, while a cut-off entry is
  // BAD_SIZE.
  const struct {
    const char *what;
    std::string bytes;
    wssvc::ExRead result;
  } cases[] = {
      {"truncated entry", good.substr(0, 1000), wssvc::ExRead::BAD_SIZE},
      {"wrong size", patched(0, 2035), wssvc::ExRead::BAD_SIZE},
      {"huge description count", patched(1048, 0x40000000), wssvc::ExRead::BAD_DESCRIPTION},
      {"count without list", patched(1052, 0), wssvc::ExRead::BAD_DESCRIPTION},
      {"list without count", patched(1048, 0), wssvc::ExRead::BAD_DESCRIPTION},
      {"huge property count", patched(1056, 0xFFFFFFFF), wssvc::ExRead::BAD_PROPERTIES},
      {"nested count without list", patched(2036 + 24 + 8, 0), wssvc::ExRead::BAD_PROPERTIES},
      {"huge status count", patched(1064, 0x10000000), wssvc::ExRead::BAD_STATUS},
      {"last text without NUL", no_nul, wssvc::ExRead::BAD_STATUS},
      {"size 0", patched(0, 0), wssvc::ExRead::END},
      {"three bytes", good.substr(0, 3), wssvc::ExRead::END},
  };
  uint32_t root = 0, group = wscore::POOL_NEW_GROUP;
  wscore::VltWbsoCallocMemory(&root, &group, 1, 1, "test", __LINE__);
  for (const auto &c : cases) {
    size_t offset = 0;
    wssvc::WBSOIsapiReference out;
    EXPECT_EQ(wssvc::ex_image_next(c.bytes.data(), c.bytes.size(), &offset, {&root, &group}, &out),
              c.result)
        << c.what;
    // After a failed read no description list is handed back, even when the damage lies in a later
    // list.
    EXPECT_EQ(out.Description, nullptr) << c.what;
  }
  wscore::VltWbsoFreePools(root, "test", __LINE__);
}

class ExtensionFile : public wssvctest::RegistryServer {
 protected:
  void SetUp() override { prepare(0x2A); }
};

TEST_F(ExtensionFile, OwnEntriesAreSavedAndAnotherProcessOfTheHostRegistersThem) {
  Lists l;
  wssvc::WBSOIsapiReference e = entry_with(l);
  // Registration takes the extension part of the entry, so its Size must be that smaller part's
  // size and replaces the one entry_with stored.
  wssvc::WBSOIsapiExtension &x = e;
  x.Size = sizeof x;
  ASSERT_EQ(wssvc::WBSORegisterIsapiExtension(s, &x), 0);
  std::string path = wssvc::ex_file_path(s, 0x2A);
  // The file name is not simply the number in hex: 0x2A gives EX00001A.CFG, and 0x2B below gives
  // EX00001B.CFG.
  EXPECT_EQ(path, base + "/EX00001A.CFG");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The file is readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(wssvc::IsExtensionInFile(s, 0x2A, s->Extensions), 1);

  // Another process of the host: the port of the file's owner is its own here, so nothing
  // is registered; a removed owner (-1) gives the entries HostInetPort "-1".
  wssvctest::TestServer other_server(base);
  wscore::WBSOServer *o = other_server.get();
  // Address and host name match what the entry was saved with; a differing host name gets the file
  // deleted, as shown further down.
  o->HostNetIp = htonl(INADDR_LOOPBACK);
  o->Port = 49401;
  o->ConfigFile = -1;
  snprintf(o->HostName, sizeof o->HostName, "here");
  {
    // The lock covers the reload, the checks on the list and its release. The block ends it before
    // the next reload takes the same section again.
    wscore::SectionLock lock(wscore::CS_SERVER, "test", __LINE__);
    wssvc::VltWbsoReloadIsapiExtension(o, 0x2A, -1);
    ASSERT_NE(o->Extensions, nullptr);
    EXPECT_STREQ(o->Extensions->HostInetPort, "-1");
    ASSERT_EQ(o->Extensions->PropertiesCount, 2u);
    EXPECT_STREQ(o->Extensions->Properties[0].Description[0].Content, "Read");
    wssvc::FreeAllIsapiReferences(o);
  }

  // A file of another host is deleted; a damaged one is left as it is.
  snprintf(o->HostName, sizeof o->HostName, "elsewhere");
  {
    wscore::SectionLock lock(wscore::CS_SERVER, "test", __LINE__);
    wssvc::VltWbsoReloadIsapiExtension(o, 0x2A, -1);
  }
  // The entry was saved with host name "here", which no longer matches, so the reload has removed
  // the file.
  EXPECT_NE(stat(path.c_str(), &st), 0);
  // 3000 bytes are enough for a 2036-byte entry, so length alone does not rule the file out; its
  // size word reads 0x78787878.
  root.write("wbem/EX00001B.CFG", std::string(3000, 'x'));
  {
    wscore::SectionLock lock(wscore::CS_SERVER, "test", __LINE__);
    wssvc::VltWbsoReloadIsapiExtension(o, 0x2B, -1);
  }
  // Neither the foreign file nor the damaged one may leave an entry behind.
  EXPECT_EQ(o->Extensions, nullptr);
  EXPECT_EQ(stat((base + "/EX00001B.CFG").c_str(), &st), 0);
}

}  // namespace
