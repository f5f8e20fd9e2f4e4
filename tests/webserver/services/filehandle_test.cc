// Shared file handles: bytes, tokens and descriptor lending.
#include "webserver/services/filehandle.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "webserver/core/sections.h"

namespace {

using namespace wssvc;
using wscore::CS_TEMPLATE;
using wscore::SectionLock;

// Opens under CS_TEMPLATE, which the scoped lock gives up on return, so the reads and writes in
// the tests run without the caller holding that section.
FileHandle *open_locked(const std::string &path, const char *mode) {
  SectionLock lock(CS_TEMPLATE, "test", __LINE__);
  return VltWbsoOpenFileHandle(nullptr, path.c_str(), mode);
}

// Takes the address of the caller's pointer because the close also sets it to null; the result is
// the close's own, 0 when it succeeds.
int close_locked(FileHandle **h) {
  SectionLock lock(CS_TEMPLATE, "test", __LINE__);
  return VltWbsoCloseFileHandle(h);
}

// Reads the text back through a real file until GetFormToken gives 0 or less. The size is that of
// the whole buffer, terminator included.
std::vector<std::string> tokens_of(const sbxtest::TempRoot &tr, const std::string &text,
                                   size_t size) {
  tr.write("t.frm", text);
  FileHandle *h = open_locked(tr.root() + "/t.frm", "rb");
  std::vector<std::string> out;
  std::vector<char> buf(size);
  int n;
  while ((n = GetFormToken(h, buf.data(), size)) > 0) {
    out.emplace_back(buf.data());
    // A result equal to size marks a cut token, as a whole one needs room for its terminator. With
    // size 4, "abcd" gives 4 and leaves "abc" in the buffer.
    if (static_cast<size_t>(n) == size) out.back() += "|cut";
  }
  close_locked(&h);
  return out;
}

TEST(FormToken, ClassesAndCuts) {
  sbxtest::TempRoot tr;
  // Blanks stay inside a token once '<' has opened it, but a line end or another '<' breaks it
  // off. A '>' closes only an opened token: after "<!B>" the text "c>d" stays whole.
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"<!Foo>", {"<!Foo>"}},
      {"<!Foo\r\nx", {"<!Foo", "\r", "\n", "x"}},
      {"a<b", {"a", "<b"}},
      {"   x", {"   ", "x"}},
      {"a\tb", {"a", "\t", "b"}},
      {"i < n;", {"i", " ", "< n;"}},
      {"<a<!B>c>d", {"<a", "<!B>", "c>d"}},
      {"x\\y", {"x", "\\", "y"}},
      {"<!-- note -->", {"<!-- note -->"}},
      {"w> <", {"w>", " ", "<"}},
  };
  for (const Case &c : cases) EXPECT_EQ(tokens_of(tr, c.text, 2048), c.tokens) << c.text;
  // A token longer than the buffer comes back cut, then the rest.
  std::string word(3000, 'w');
  auto cut = tokens_of(tr, word, 2048);
  ASSERT_EQ(cut.size(), 2u);
  // 2047 characters and the terminator fill the buffer; the other 953 of the 3000 follow as a
  // token of their own.
  EXPECT_EQ(cut[0], std::string(2047, 'w') + "|cut");
  EXPECT_EQ(cut[1], std::string(953, 'w'));
  // Exactly size - 1 characters is a whole token, not a cut one.
  EXPECT_EQ(tokens_of(tr, "abc d", 4), (std::vector<std::string>{"abc", " ", "d"}));
  EXPECT_EQ(tokens_of(tr, "abcd", 4), (std::vector<std::string>{"abc|cut", "d"}));
}

TEST(FileHandle, ByteFFIsDataAndTheEndIsMinusOne) {
  sbxtest::TempRoot tr;
  // The explicit length 3 is needed because the literal holds a zero byte, at which the string
  // would otherwise end.
  std::string text("\xff\x00z", 3);
  text += std::string(9000, 'q');  // past one buffer
  tr.write("b.bin", text);
  FileHandle *h = open_locked(tr.root() + "/b.bin", "rb");
  EXPECT_EQ(FileHandleGetc(h), 255);
  EXPECT_EQ(FileHandleGetc(h), 0);
  FileHandleUngetc(h, 'x');  // not the previous byte: nothing happens
  EXPECT_EQ(FileHandleGetc(h), 'z');
  // This is the byte last read, so it is handed out a second time.
  FileHandleUngetc(h, 'z');
  EXPECT_EQ(FileHandleGetc(h), 'z');
  size_t count = 0;
  while (FileHandleGetc(h) == 'q') count++;
  EXPECT_EQ(count, 9000u);
  // The loop above already read past the last 'q', so this is a second read at the end and it must
  // still give -1.
  EXPECT_EQ(FileHandleGetc(h), -1);
  close_locked(&h);
  EXPECT_EQ(h, nullptr);
  // A missing file is listed with its error: reads end at once, writes write nothing.
  FileHandle *missing = open_locked(tr.root() + "/none", "rb");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->state, ENOENT);
  EXPECT_EQ(FileHandleGetc(missing), -1);
  close_locked(&missing);
  // Here there is no handle at all, unlike for the missing file, so a caller has to test for null
  // before it looks at state.
  EXPECT_EQ(open_locked(tr.root() + "/" + std::string(300, 'n'), "rb"), nullptr);
}

// Holds every free descriptor until it dies.
struct Exhaust {
  Exhaust() {
    int fd;
    while ((fd = dup(0)) >= 0) fds.push_back(fd);
  }
  ~Exhaust() {
    for (int fd : fds) close(fd);
  }
  std::vector<int> fds;
};

TEST(FileHandle, OpensBorrowTheLowestReadHandleWhichResumesAtItsOffset) {
  sbxtest::TempRoot tr;
  std::string a(20000, 'a'), b(20000, 'b');
  // The pattern repeats every 7 bytes, so resuming at a wrong offset shows: byte 9000 is 'f',
  // since 9000 % 7 is 5.
  for (size_t i = 0; i < a.size(); i++) a[i] = static_cast<char>('a' + i % 7);
  tr.write("a.frm", a);
  tr.write("b.frm", b);
  FileHandle *ha = open_locked(tr.root() + "/a.frm", "rb");
  for (int i = 0; i < 9000; i++) ASSERT_EQ(FileHandleGetc(ha), static_cast<unsigned char>(a[i]));
  FileHandle *hb;
  {
    Exhaust all;
    hb = open_locked(tr.root() + "/b.frm", "rb");
    ASSERT_EQ(hb->state, 0);
    EXPECT_EQ(ha->file, nullptr);  // lent its descriptor
    EXPECT_EQ(FileHandleGetc(hb), 'b');
    // a reopens where it left off, taking b's descriptor in turn.
    std::string rest;
    int c;
    while ((c = FileHandleGetc(ha)) >= 0) rest += static_cast<char>(c);
    EXPECT_EQ(rest, a.substr(9000));
  }
  close_locked(&ha);
  close_locked(&hb);
}

TEST(FileHandle, AWriteHandleLendsItsDescriptorAndAppendsAfterwards) {
  sbxtest::TempRoot tr;
  std::string out = tr.root() + "/out.htm";
  FileHandle *w = open_locked(out, "wb");
  EXPECT_EQ(WriteFormToken(w, "first "), 6);
  FileHandle *w2;
  {
    Exhaust all;
    w2 = open_locked(tr.root() + "/other.htm", "wb");
    ASSERT_EQ(w2->state, 0);
    EXPECT_EQ(w->file, nullptr);
    // Reopening with "wb" would empty the file and lose "first ", so the mode changes when the
    // descriptor is lent.
    EXPECT_EQ(w->mode[0], 'a');
  }
  EXPECT_EQ(WriteFormToken(w, "second"), 6);
  EXPECT_EQ(close_locked(&w), 0);
  close_locked(&w2);
  EXPECT_EQ(sbxtest::read_file(out), "first second");
  // "wbx" never opens a file that exists.
  FileHandle *x = open_locked(out, "wbx");
  EXPECT_EQ(x->state, EEXIST);
  // A handle with an error state accepts the call, reports -1 and must still be closed.
  EXPECT_EQ(WriteFormToken(x, "lost"), -1);
  close_locked(&x);
  EXPECT_EQ(sbxtest::read_file(out), "first second");
}

}  // namespace
