// SETs in the peer manager's two passes, as the demo agent applies them.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "runtime/agentmsg.h"
#include "runtime/framework.h"
#include "runtime/vipc.h"
#include "tests/runtime/agent_fixture.h"

namespace agenttest {
namespace {

// The object file's bytes and its modification time, to tell "not written" from "rewritten
// with the same values".
struct Snapshot {
  std::string bytes;
  struct timespec mtime;
  bool operator==(const Snapshot &o) const {
    return bytes == o.bytes && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

class SetTest : public AgentTest {
 protected:
  Snapshot snapshot(const std::string &regname) const {
    struct stat st {};
    ::stat(obj_path(regname).c_str(), &st);
    return {file(regname), st.st_mtim};
  }
};

// Without a handler the check pass rewrites the file with the old values and the apply pass
// with the new one; a shorter text replaces the old one whole.
TEST_F(SetTest, StringWithoutHandlerChangesOnlyOnApply) {
  ASSERT_NO_FATAL_FAILURE(start_registered());
  ASSERT_EQ(text_item(SCALAR, DEMO_TEXT), "abcdefghij");
  Snapshot before = snapshot(SCALAR);

  EXPECT_EQ(peer().set(daemon(), SCALAR, rt::OP_GET, DEMO_TEXT, "xyz"), rt::MAIL_ACK);
  EXPECT_EQ(file(SCALAR), before.bytes) << "the check pass changes nothing";
  EXPECT_EQ(text_item(SCALAR, DEMO_TEXT), "abcdefghij");

  EXPECT_EQ(peer().set(daemon(), SCALAR, rt::OP_SET, DEMO_TEXT, "xyz"), rt::MAIL_ACK);
  EXPECT_EQ(text_item(SCALAR, DEMO_TEXT), "xyz");

  // The longest text that keeps the NUL in a 16-byte item.
  EXPECT_EQ(peer().set(daemon(), SCALAR, rt::OP_SET, DEMO_TEXT, std::string(15, 'L')),
            rt::MAIL_ACK);
  EXPECT_EQ(text_item(SCALAR, DEMO_TEXT), std::string(15, 'L'));
}

TEST_F(SetTest, HandlerChecksOnBothPassesAndAppliesOnTheSecond) {
  ASSERT_NO_FATAL_FAILURE(start_registered());
  ASSERT_EQ(int_item(SCALAR, DEMO_LEVEL), 0);
  Snapshot before = snapshot(SCALAR);

  EXPECT_EQ(peer().set_int(daemon(), SCALAR, rt::OP_GET, DEMO_LEVEL, 50), rt::MAIL_ACK);
  EXPECT_TRUE(snapshot(SCALAR) == before) << "a handler result other than 0 writes nothing";
  EXPECT_EQ(peer().set_int(daemon(), SCALAR, rt::OP_SET, DEMO_LEVEL, 50), rt::MAIL_ACK);
  EXPECT_EQ(int_item(SCALAR, DEMO_LEVEL), 50);

  Snapshot applied = snapshot(SCALAR);
  for (int32_t op : {rt::OP_GET, rt::OP_SET})
    EXPECT_EQ(peer().set_int(daemon(), SCALAR, op, DEMO_LEVEL, 200), rt::MAIL_NAK) << op;
  EXPECT_TRUE(snapshot(SCALAR) == applied);
}

// Whether an accepted pass writes the object file shows when the file is gone beforehand: an
// item without a handler is written on both passes, a handler decides by its result.
TEST_F(SetTest, AcceptedPassesWriteAsTheirHandlerSays) {
  ASSERT_NO_FATAL_FAILURE(start_registered());
  struct Case {
    const char *what;
    int32_t op;
    uint32_t item;
    std::string value;
    bool written;
  } cases[] = {
      {"check pass without handler", rt::OP_GET, DEMO_TEXT, "abc", true},
      {"check pass, handler result 1", rt::OP_GET, DEMO_LEVEL, std::string("\x05\0\0\0", 4), false},
      {"apply pass, handler result 0", rt::OP_SET, DEMO_LEVEL, std::string("\x05\0\0\0", 4), true},
      {"reset without handler", rt::OP_RESET, DEMO_TEXT, "abc", true},
  };
  for (const Case &c : cases) {
    std::filesystem::remove(obj_path(SCALAR));
    EXPECT_EQ(peer().set(daemon(), SCALAR, c.op, c.item, c.value), rt::MAIL_ACK) << c.what;
    EXPECT_EQ(sbxtest::file_exists(obj_path(SCALAR)), c.written) << c.what;
  }
  EXPECT_EQ(text_item(SCALAR, DEMO_TEXT), "abcdefghij") << "only an apply pass changes it";
  EXPECT_EQ(int_item(SCALAR, DEMO_LEVEL), 5);
}

// Every refusal answers MAIL_NAK and leaves the file untouched.
TEST_F(SetTest, RefusedSetsWriteNothing) {
  ASSERT_NO_FATAL_FAILURE(start_registered());
  struct Case {
    const char *what;
    std::string regname;
    int32_t op;
    uint32_t item;
    std::string value;
    const char *log;
  } cases[] = {
      {"item index equal to the item count", SCALAR, rt::OP_GET, SCALAR_ITEMS, "1",
       "demo/scalar has no item 4"},
      {"item index far out", SCALAR, rt::OP_SET, 0xFFFFFFFFu, "1", "has no item 4294967295"},
      {"disabled item", SCALAR, rt::OP_SET, DEMO_SPARE, "ab", nullptr},
      {"read-only item", SCALAR, rt::OP_SET, DEMO_POLLS, "abcd", nullptr},
      {"read-only item of another object", ROW, rt::OP_SET, 0, "abc", nullptr},
      {"unknown object", "demo/none", rt::OP_SET, 0, "abc", nullptr},
      {"string without room for its NUL", SCALAR, rt::OP_SET, DEMO_TEXT, std::string(16, 'L'),
       "value of 16 bytes is too long"},
      {"unknown operation", SCALAR, 7, DEMO_TEXT, "abc", "unknown operation 7"},
  };
  for (const Case &c : cases) {
    Snapshot before = snapshot(SCALAR);
    Snapshot row_before = snapshot(ROW);
    EXPECT_EQ(peer().set(daemon(), c.regname, c.op, c.item, c.value), rt::MAIL_NAK) << c.what;
    EXPECT_TRUE(snapshot(SCALAR) == before) << c.what;
    EXPECT_TRUE(snapshot(ROW) == row_before) << c.what;
    if (c.log != nullptr) {
      EXPECT_TRUE(log_has(c.log)) << c.what;
    }
  }
  EXPECT_EQ(text_item(SCALAR, DEMO_TEXT), "abcdefghij");
}

// A registry name that fills its 60 bytes without a NUL is malformed.
TEST_F(SetTest, NameWithoutNulIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start_registered());
  std::vector<unsigned char> mail(rt::set_mail_size(3), 0);
  ASSERT_TRUE(rt::set_mail_fill(mail.data(), daemon(), SCALAR.c_str(), rt::OP_SET, DEMO_TEXT,
                                reinterpret_cast<const unsigned char *>("abc"), 3));
  std::memset(mail.data() + rt::MAIL_HEADER_SIZE + offsetof(rt::set_body, regname), 'n', 60);
  std::string body(mail.begin() + rt::MAIL_HEADER_SIZE, mail.end());
  EXPECT_EQ(peer().request(daemon(), rt::MAIL_SET, body, 3000), rt::MAIL_NAK);
  EXPECT_TRUE(log_has("malformed SET mail"));
  EXPECT_EQ(text_item(SCALAR, DEMO_TEXT), "abcdefghij");
}

// When the apply pass cannot write the object file the SET is refused; the check pass, which
// changes nothing, is still accepted.
TEST_F(SetTest, ApplyThatCannotBeWrittenIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start_registered());
  std::string path = obj_path(SCALAR);
  std::filesystem::remove(path);
  std::filesystem::create_directories(path + "/blocker");
  EXPECT_EQ(peer().set(daemon(), SCALAR, rt::OP_GET, DEMO_TEXT, "xyz"), rt::MAIL_ACK);
  EXPECT_EQ(peer().set(daemon(), SCALAR, rt::OP_SET, DEMO_TEXT, "xyz"), rt::MAIL_NAK);
  EXPECT_EQ(peer().set_int(daemon(), SCALAR, rt::OP_SET, DEMO_LEVEL, 10), rt::MAIL_NAK);
}

}  // namespace

namespace dosettest {

std::vector<unsigned char> set_for(const char *regname, uint32_t item) {
  std::vector<unsigned char> mail(rt::set_mail_size(1), 0);
  EXPECT_TRUE(rt::set_mail_fill(mail.data(), 1, regname, rt::OP_SET, item,
                                reinterpret_cast<const unsigned char *>("x"), 1));
  return mail;
}

// The SET path the framework does not use: it rewrites the file unchanged.
TEST(DoSet, RewritesTheFileOfAnExistingItem) {
  sbxtest::TempRoot root;
  std::string path = rt::suite_path(rt::REGISTRY_ROOT) + "/demo/other";
  rt::obj_header *obj = rt::create_obj(nullptr, 1, path.c_str(), 1, 4, 1);
  ASSERT_NE(obj, nullptr);
  rt::define_item(0, rt::obj_items(obj), "item", 4, rt::ITEM_UNSIGNED, rt::ACCESS_RDWR,
                  rt::STATUS_ENABLED, rt::obj_values(obj), nullptr);
  rt::obj_item_set_u32(rt::obj_items(obj), 1234);
  ASSERT_EQ(rt::log_data(obj), 0);
  std::free(obj);
  std::string before = sbxtest::read_file(path);

  std::vector<unsigned char> ok = set_for("demo/other", 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(rt::do_set(ok.data(), ok.size()), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(": do_set: demo/other - " + path + " item_num=0\n"), std::string::npos) << out;
  EXPECT_EQ(sbxtest::read_file(path), before);

  std::vector<unsigned char> beyond = set_for("demo/other", 1);
  std::vector<unsigned char> missing = set_for("demo/none", 0);
  std::vector<unsigned char> escape = set_for("../../../etc/x", 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(rt::do_set(beyond.data(), beyond.size()), -1);
  EXPECT_EQ(rt::do_set(missing.data(), missing.size()), -1);
  EXPECT_EQ(rt::do_set(escape.data(), escape.size()), -1);
  EXPECT_EQ(rt::do_set(ok.data(), 100), -1) << "cut mail";
  testing::internal::GetCapturedStdout();
}

}  // namespace dosettest
}  // namespace agenttest
