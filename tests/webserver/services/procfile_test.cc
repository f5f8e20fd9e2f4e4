// The shared server-process file: real test hosts sharing one configuration base, and the
// reader of its image.
#include "webserver/services/procfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/webserver/core/testhost.h"
#include "tests/webserver/services/support.h"
#include "webserver/core/ident.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/services/cfgfile.h"
#include "webserver/services/extension_files.h"
#include "webserver/services/registry.h"

namespace {

// Copies the four bytes in the machine's own byte order; memcpy is used because a position in a
// string need not be aligned for a uint32_t. There is no range check, so at + 4 must lie within s,
// which is why the tests assert the file size before reading words from it.
uint32_t u32_at(const std::string &s, size_t at) {
  uint32_t v = 0;
  memcpy(&v, s.data() + at, 4);
  return v;
}

std::string cfg_of(const wbsotest::Host &h) {
  return sbxtest::read_file(h.wbem() + "/VLTWBSD.CFG");
}

// Names the extension file that belongs to a configuration id: "EX", the id as base-32 digits,
// ".CFG". The digits are appended as a C string, so this relies on EncodeBase32 to terminate the
// buffer.
std::string ex_name(uint32_t id) {
  char digits[8];
  wscore::EncodeBase32(id, digits, 6);
  return std::string("EX") + digits + ".CFG";
}

// A second host on the first one's root, as a secondary process on a port of its own.
struct Second {
  sbxtest::Child child;
  // Stays 0 unless the process reported that it listens, so a test checks this one field to learn
  // whether the start worked.
  int port = 0;
};

// Passes the first host's suite directory as SBX_ROOT, which is what makes both processes use the
// same configuration files. The name given with -n is the one its record will carry.
Second start_second(const wbsotest::Host &first, const std::string &name) {
  Second s;
  s.port = sbxtest::free_port(false);
  std::string out = first.root->root() + "/" + name + ".out";
  s.child = sbxtest::Child(
      {wbsotest::host_binary(), "-f", "0x20", "-p", std::to_string(s.port), "-n", name},
      {"SBX_ROOT=" + first.root->suite()}, out, out + ".err");
  // The child prints "listening " once it is up, so its output file is polled for that text.
  // Without this wait the caller could read the shared file before the second record is in it.
  bool up = sbxtest::eventually(
      [&] { return sbxtest::read_file(out).find("listening ") != std::string::npos; }, 5000);
  if (!up) s.port = 0;
  return s;
}

TEST(SharedProcessFile, FirstStartWritesHeaderAndOwnRecord) {
  wbsotest::Host h =
      wbsotest::start_host({"-f", "0", "-p", std::to_string(sbxtest::free_port(false))});
  ASSERT_NE(h.port, 0);
  std::string cfg = cfg_of(h);
  // One header of 144 bytes and one record of 348 give 492, so the record starts at 144 and its
  // name at 148, after the size word.
  ASSERT_EQ(cfg.size(), 492u);
  EXPECT_EQ(u32_at(cfg, 0), 144u);
  EXPECT_NE(u32_at(cfg, 140), 0u);  // ServerId
  EXPECT_EQ(u32_at(cfg, 144), 348u);
  EXPECT_STREQ(cfg.c_str() + 148, "wbso_testhost");
  // The id sits at 144 + 264 = 408 and is chosen by the host, so it is read back here to find the
  // matching extension file below.
  uint32_t id = u32_at(cfg, 144 + 264);
  EXPECT_EQ(u32_at(cfg, 144 + 268), static_cast<uint32_t>(h.port));
  EXPECT_EQ(u32_at(cfg, 144 + 276), 0x76001758u);
  EXPECT_EQ(u32_at(cfg, 144 + 280), 3u);
  EXPECT_EQ(u32_at(cfg, 144 + 284), 7u);
  EXPECT_EQ(u32_at(cfg, 144 + 288), 0u);
  EXPECT_EQ(u32_at(cfg, 144 + 292), 1u);
  std::string ex = h.wbem() + "/" + ex_name(id);
  struct stat st;
  ASSERT_EQ(stat(ex.c_str(), &st), 0) << ex;
  // The mask drops the file type bits of st_mode, leaving the permissions: both files are for
  // their owner alone, and the directory adds the execute bit needed to enter it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((h.wbem() + "/VLTWBSD.CFG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(h.wbem().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SharedProcessFile, SecondProcessAddsItsRecordAndItsExtensionsAreFoundByUrl) {
  wbsotest::Host h =
      wbsotest::start_host({"-f", "0", "-p", std::to_string(sbxtest::free_port(false))});
  ASSERT_NE(h.port, 0);
  Second second = start_second(h, "second");
  ASSERT_NE(second.port, 0);
  std::string cfg = cfg_of(h);
  ASSERT_EQ(cfg.size(), 144u + 2 * 348u);
  // The second name lies one record further, at 148 + 348 = 496. The expected order shows that a
  // process joining later is placed after the records already there.
  std::vector<std::string> names{cfg.c_str() + 148, cfg.c_str() + 148 + 348};
  EXPECT_EQ(names, (std::vector<std::string>{"wbso_testhost", "second"}));
  EXPECT_EQ(u32_at(cfg, 144 + 348 + 268), static_cast<uint32_t>(second.port));

  // A server of this host reads the second process's extension file and binds its entries to
  // that process's proxy prefix.
  wssvctest::TestServer first(h.wbem());
  wscore::WBSOServer *s = first.get();
  // This server takes the address, port and name of the first host, so in the shared file the
  // first record describes itself and "second" describes another process. The address is in
  // network byte order.
  s->HostNetIp = htonl(INADDR_LOOPBACK);
  s->Port = static_cast<uint32_t>(h.port);
  gethostname(s->HostName, sizeof s->HostName);
  snprintf(s->StartupConfig->Name, sizeof s->StartupConfig->Name, "wbso_testhost");
  wssvc::VltWbsoReloadOtherExtensions(s);
  wssvc::WBSOIsapiReference *e = wssvc::FindIsapiForUrl(s, "/echo/hello");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->Name, "/echo");
  // The prefix is built from the address, with underscores for the dots, and the port of the
  // process that owns the extension.
  EXPECT_EQ(std::string(e->Redirect), "/Proxy/127_0_0_1/" + std::to_string(second.port));
  EXPECT_EQ(e->HttpExtensionProc, nullptr);  // another process's entry point
  {
    // The references are freed with CS_SERVER held; the inner block releases the lock before the
    // second process is stopped.
    wscore::SectionLock lock(wscore::CS_SERVER, "test", __LINE__);
    wssvc::FreeAllIsapiReferences(s);
  }
  second.child.stop(SIGTERM);
}

// Records of other processes, written by hand before a server rewrites the file.
class ProcessFile : public ::testing::Test {
 protected:
  // The order of these members matters: base is made from root, server from base and s from
  // server, and C++ initializes them as declared. Destruction runs backwards, so the server is
  // gone before its directory.
  sbxtest::TempRoot root;
  std::string base = root.root() + "/wbem";
  wssvctest::TestServer server{base};
  wscore::WBSOServer *s = server.get();

  void SetUp() override {
    mkdir(base.c_str(), 0700);
    snprintf(s->StartupConfig->Name, sizeof s->StartupConfig->Name, "own");
    snprintf(s->SystemName, sizeof s->SystemName, "host");
    s->ConfigFile = -1;
    s->ConfigurationId = 77;
    s->Port = 49401;
  }

  // Starts from a zeroed record, so the bytes after the name and the fields not set here are 0.
  // Size must be CFG_RECORD_SIZE, as the reader treats another nonzero size as damage.
  wssvc::WBSORecord record(const char *name, uint32_t id, uint32_t port) {
    wssvc::WBSORecord r{};
    r.Size.set(wssvc::CFG_RECORD_SIZE);
    snprintf(r.Name, sizeof r.Name, "%s", name);
    r.ConfigurationId.set(id);
    r.Port.set(port);
    r.Marker.set(wssvc::CFG_MARKER);
    return r;
  }

  // Uses the same system name that SetUp gives the server. The rest of the header is 0, including
  // the session id counter at offset 132.
  void write_cfg(const std::vector<wssvc::WBSORecord> &records) {
    wssvc::WBSDHeader h{};
    h.Size.set(wssvc::CFG_HEADER_SIZE);
    snprintf(h.SystemName, sizeof h.SystemName, "host");
    root.write("wbem/VLTWBSD.CFG", wssvc::cfg_image_build(h, records));
  }

  // Runs one read and write of the server, then parses what is on disk, so the tests judge the
  // file and not the server's memory. A failed parse is reported but still returns the records
  // found before the damage.
  std::vector<wssvc::WBSORecord> rewrite() {
    wssvc::VltWbsoReadConfiguration(s);
    wssvc::VltWbsoWriteConfiguration(s);
    std::string bytes = sbxtest::read_file(base + "/VLTWBSD.CFG");
    wssvc::WBSDHeader h;
    std::vector<wssvc::WBSORecord> out;
    EXPECT_EQ(wssvc::cfg_image_parse(bytes.data(), bytes.size(), &h, &out), wssvc::CfgImage::OK);
    return out;
  }
};

TEST_F(ProcessFile, OurPortIsTakenFromOthersAndGoneProcessesAreDropped) {
  // An empty extension file is enough for process 5 to count as present. Id 6 gets none, so its
  // record is dropped. The port 49401 is the server's own, so "same-port" keeps its record but
  // loses the port.
  root.write("wbem/" + ex_name(5), "");
  write_cfg({record("same-port", 5, 49401), record("gone", 6, 49402)});
  std::vector<wssvc::WBSORecord> out = rewrite();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_STREQ(out[0].Name, "same-port");
  EXPECT_EQ(out[0].Port.get(), 0u);
  EXPECT_STREQ(out[1].Name, "own");
  EXPECT_EQ(out[1].ConfigurationId.get(), 77u);
  EXPECT_EQ(out[1].Port.get(), 49401u);
}

TEST_F(ProcessFile, RemovalMarksTheRecordAndTheNextWriteDeletesItsExtensionFile) {
  root.write("wbem/" + ex_name(5), "");
  write_cfg({record("other", 5, 49402)});
  ASSERT_EQ(rewrite().size(), 2u);
  // The name is matched without regard to case. The file is inspected right after this call,
  // without rewrite(), so the call itself must have written it.
  EXPECT_EQ(wssvc::VltWbsoRemoveConfiguration(s, "OTHER"), 0);
  EXPECT_TRUE(s->Flags & wscore::SERVER_CONFIG_SHUTDOWN);
  std::string bytes = sbxtest::read_file(base + "/VLTWBSD.CFG");
  EXPECT_EQ(bytes.size(), 144u);  // neither the removed record nor ours, shutting down
  struct stat st;
  EXPECT_NE(stat((base + "/" + ex_name(5)).c_str(), &st), 0);
}

TEST_F(ProcessFile, DamagedFileKeepsTheRecordsBeforeTheDamageAndDeletesNothing) {
  root.write("wbem/" + ex_name(5), "");
  root.write("wbem/" + ex_name(6), "");
  wssvc::WBSDHeader h{};
  h.Size.set(wssvc::CFG_HEADER_SIZE);
  std::vector<wssvc::WBSORecord> good{record("a", 5, 1)};
  std::string image = wssvc::cfg_image_build(h, good);
  wssvc::WBSORecord bad = record("b", 6, 2);
  // One more than the 348 expected. The record is appended after the image is built, so the damage
  // follows a whole record.
  bad.Size.set(349);
  image.append(reinterpret_cast<const char *>(&bad), sizeof bad);
  root.write("wbem/VLTWBSD.CFG", image);
  std::vector<wssvc::WBSORecord> out = rewrite();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_STREQ(out[0].Name, "a");
  struct stat st;
  // Id 6 is named by the unreadable record alone. Its file must survive, since a damaged list
  // cannot prove that a process is gone.
  EXPECT_EQ(stat((base + "/" + ex_name(6)).c_str(), &st), 0);
}

// The session id counter in the header: a block of 64 ids per rewrite, never below the
// counter another process of this system has stored, so that a process starting later (which
// takes the header's counter) draws none of the ids already handed out.
TEST_F(ProcessFile, SessionIdsAreClaimedFromTheHeaderABlockAtATime) {
  root.write("wbem/" + ex_name(5), "");
  write_cfg({record("other", 5, 49402)});
  auto stored = [&] { return u32_at(sbxtest::read_file(base + "/VLTWBSD.CFG"), 132); };
  // GetNextConfigurationId is called with CS_SERVER held; the lock lasts for one draw.
  auto draw = [&] {
    wscore::SectionLock lock(wscore::CS_SERVER, "test", __LINE__);
    return wssvc::GetNextConfigurationId(s);
  };
  s->LastUser = 0;
  EXPECT_EQ(draw(), 0u);
  EXPECT_EQ(stored(), 64u);
  for (uint32_t id = 1; id < 64; id++) ASSERT_EQ(draw(), id);
  EXPECT_EQ(stored(), 64u);  // within the block the file is left alone
  EXPECT_EQ(draw(), 64u);
  EXPECT_EQ(stored(), 128u);

  // Another process of this system claimed up to 1000: our next block starts there, and no
  // rewrite of ours takes the counter back.
  std::string bytes = sbxtest::read_file(base + "/VLTWBSD.CFG");
  uint32_t theirs = 1000;
  memcpy(bytes.data() + 132, &theirs, 4);
  root.write("wbem/VLTWBSD.CFG", bytes);
  ASSERT_EQ(rewrite().size(), 2u);
  EXPECT_EQ(stored(), 1000u);
  // 128 is the end of the block claimed before, so the next draw must claim again. It starts at
  // the stored 1000, the higher of the two, and the block ends at the next multiple of 64: 1000 to
  // 1023, leaving 1024 in the header.
  s->LastUser = 128;
  EXPECT_EQ(draw(), 1000u);
  EXPECT_EQ(stored(), 1024u);
  EXPECT_EQ(draw(), 1001u);

  // A process starting now continues after the block.
  wssvc::VltWbsoReadConfiguration(s);
  // Zero imitates a process that has drawn nothing yet. The file is read first, then its counter
  // is adopted, then the file is closed.
  s->LastUser = 0;
  wssvc::VltWbsoAdoptConfiguration(s);
  wssvc::CloseConfiguration(s);
  EXPECT_EQ(s->LastUser, 1024u);

  // Past the end of the counter the ids start again from 0, and the header follows them there.
  bytes = sbxtest::read_file(base + "/VLTWBSD.CFG");
  // 0xFFFFFFC0 is 64 below 2^32, the start of the last block, whose end wraps to 0. LastUser is
  // set to a block boundary below it, so the draw has to go to the header.
  theirs = 0xFFFFFFC0u;
  memcpy(bytes.data() + 132, &theirs, 4);
  root.write("wbem/VLTWBSD.CFG", bytes);
  s->LastUser = 0xFFFFFF80u;
  EXPECT_EQ(draw(), 0xFFFFFFC0u);
  EXPECT_EQ(stored(), 0u);
  // These 63 draws use up 0xFFFFFFC1 to 0xFFFFFFFF, so the next one claims the block from 0 to 63.
  for (uint32_t i = 1; i < 64; i++) draw();
  EXPECT_EQ(draw(), 0u);
  EXPECT_EQ(stored(), 64u);
}

TEST(ProcessFileImage, DamagedImagesStopAtTheBadRecord) {
  wssvc::WBSDHeader h{};
  h.Size.set(wssvc::CFG_HEADER_SIZE);
  wssvc::WBSORecord r{};
  r.Size.set(wssvc::CFG_RECORD_SIZE);
  memset(r.Name, 'x', sizeof r.Name);  // no NUL: terminated by the reader
  std::string one = wssvc::cfg_image_build(h, {r});
  std::string huge = one;
  // A size near 2^32 tests the bounds check: added to the offset 144 in 32 bits it would wrap to
  // 128, a position inside the image.
  uint32_t big = 0xFFFFFFF0u;
  memcpy(huge.data() + 144, &big, 4);
  // Records read before the damage are still returned, as "stray bytes" shows: two bytes cannot
  // hold a size word, yet one record comes back. A size word of 0 ends the list without an error.
  // The literal with the wrong header size needs its explicit length of 4, since it contains NULs.
  const struct {
    const char *what;
    std::string bytes;
    wssvc::CfgImage result;
    size_t records;
  } cases[] = {
      {"empty", "", wssvc::CfgImage::EMPTY, 0},
      {"short header", one.substr(0, 100), wssvc::CfgImage::BAD_HEADER, 0},
      {"wrong header size", std::string("\x10\0\0\0", 4) + one.substr(4),
       wssvc::CfgImage::BAD_HEADER, 0},
      {"truncated record", one.substr(0, 144 + 200), wssvc::CfgImage::BAD_RECORD, 0},
      {"stray bytes", one + "ab", wssvc::CfgImage::BAD_RECORD, 1},
      {"huge size word", huge, wssvc::CfgImage::BAD_RECORD, 0},
      {"size 0 ends", one + std::string(8, '\0'), wssvc::CfgImage::OK, 1},
      {"no NUL", one, wssvc::CfgImage::OK, 1},
  };
  for (const auto &c : cases) {
    wssvc::WBSDHeader header;
    std::vector<wssvc::WBSORecord> records;
    EXPECT_EQ(wssvc::cfg_image_parse(c.bytes.data(), c.bytes.size(), &header, &records), c.result)
        << c.what;
    ASSERT_EQ(records.size(), c.records) << c.what;
    // The name was filled to its last byte, so a length of one less than the array shows that the
    // reader put the NUL in the last place.
    for (const auto &rec : records)
      EXPECT_EQ(strnlen(rec.Name, sizeof rec.Name), sizeof rec.Name - 1);
  }
}

}  // namespace
