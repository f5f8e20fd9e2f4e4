// The control block's callbacks: server variables, writes to the client, body reads.
#include <cstring>
#include <string>

#include "tests/webserver/core/isapi_fixture.h"
#include "webserver/core/dispatch.h"

namespace {

using isapitest::IsapiFixture;
using wscore::IsapiECB;

TEST(ControlBlock, FieldsAndSize) {
  IsapiFixture f;
  f.run("GET /x/a?q=1 HTTP/1.0\r\nUser-Agent: t\r\n\r\n", [&](IsapiECB *ecb) {
    EXPECT_EQ(ecb->cbSize, sizeof(IsapiECB));
    EXPECT_TRUE(wscore::IsapiECBValid(ecb));
    EXPECT_EQ(ecb->dwVersion, 0x10000u);
    EXPECT_EQ(ecb->dwHttpStatusCode, 0u);
    EXPECT_STREQ(ecb->lpszLogData, "");
    EXPECT_STREQ(ecb->lpszMethod, "GET");
    EXPECT_STREQ(ecb->lpszQueryString, "q=1");
    EXPECT_STREQ(ecb->lpszPathInfo, "/x/a");
    // The registered prefix "/x" is replaced by the extension's base directory, so "/x/a" maps to
    // "/a" below the root, while lpszPathInfo keeps the prefix.
    EXPECT_EQ(std::string(ecb->lpszPathTranslated), f.root().root() + "/a");
    EXPECT_STREQ(ecb->lpszContentType, "");  // missing: "", never null
    // A GET has no body, so the data pointer carries the query string instead.
    EXPECT_EQ(ecb->cbAvailable, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ecb->lpbData), 3), "q=1");
    return 1u;
  });
  IsapiECB copy{};
  // A block that states one byte less than the real structure size must be refused.
  copy.cbSize = sizeof copy - 1;
  EXPECT_FALSE(wscore::IsapiECBValid(&copy));
}

TEST(ControlBlock, GetServerVariableMatchesWholeNamesAndReportsTheSize) {
  IsapiFixture f;
  f.run("GET /x/a?q=12 HTTP/1.0\r\n\r\n", [&](IsapiECB *ecb) {
    struct Case {
      const char *name;
      uint32_t room;
      int32_t result;
      uint32_t size_after;
      const char *value;
    } cases[] = {
        {"QUERY_STRING", 10, 1, 5, "q=12"},
        {"query_string", 10, 1, 5, "q=12"},  // names ignore case
        {"QUERY", 10, 0, 10, nullptr},       // the whole name must match
        {"QUERY_STRING", 4, 0, 5, nullptr},  // room for the value without its terminator
        {"QUERY_STRING", 5, 1, 5, "q=12"},
        {"CONTENT_TYPE", 10, 0, 10, nullptr},  // unset
    };
    // The size goes in as the room and comes out as the length with its terminator: "q=12" needs 4
    // + 1 = 5. Too little room returns 0 but still sets 5, so the caller can retry; an unknown or
    // unset name also returns 0 and leaves the size alone.
    for (const Case &c : cases) {
      char buffer[32] = "";
      // A fresh copy for each row, because the call overwrites it.
      uint32_t size = c.room;
      EXPECT_EQ(ecb->GetServerVariable(ecb->ConnID, c.name, buffer, &size), c.result) << c.name;
      EXPECT_EQ(size, c.size_after) << c.name << " " << c.room;
      if (c.value) {
        EXPECT_STREQ(buffer, c.value);
      }
    }
    uint32_t size = 10;
    char buffer[10];
    // Name, buffer and size are all required; a null in any one of them gives 0.
    EXPECT_EQ(ecb->GetServerVariable(ecb->ConnID, nullptr, buffer, &size), 0);
    EXPECT_EQ(ecb->GetServerVariable(ecb->ConnID, "URL", nullptr, &size), 0);
    EXPECT_EQ(ecb->GetServerVariable(ecb->ConnID, "URL", buffer, nullptr), 0);
    return 1u;
  });
}

TEST(ControlBlock, WriteClientSendsAndCountsAndRefusesOtherReservedValues) {
  IsapiFixture f;
  std::string got = f.run("GET /x/a HTTP/1.0\r\n\r\n", [&](IsapiECB *ecb) {
    uint32_t n = 3;
    // A reserved value of 2 is refused before anything is sent, so these three bytes must not
    // appear in the output; the next two calls add "abc" and "xy".
    EXPECT_EQ(ecb->WriteClient(ecb->ConnID, "abcdef", &n, 2), 0);
    EXPECT_EQ(ecb->WriteClient(ecb->ConnID, "abcdef", &n, 0), 1);
    EXPECT_EQ(n, 3u);
    n = 2;
    EXPECT_EQ(ecb->WriteClient(ecb->ConnID, "xyz", &n, 1), 1);
    return 1u;
  });
  EXPECT_EQ(got, "abcxy");
}

TEST(ControlBlock, ReadClientGivesTheBodyFileInPiecesUntilItsEnd) {
  IsapiFixture f;
  std::string body(100000, 'z');
  // A different last byte exposes a lost or misplaced tail, which a body of equal letters would
  // hide.
  body[99999] = 'E';
  std::string read;
  f.run("POST /x/a HTTP/1.0\r\nContent-Length: 100000\r\n\r\n" + body, [&](IsapiECB *ecb) {
    EXPECT_EQ(ecb->cbTotalBytes, 100000u);
    EXPECT_LT(ecb->cbAvailable, 100000u);
    // The block holds only the beginning of a large body. ReadClient carries on right behind it,
    // so the two parts joined give the body without gap or overlap.
    read.assign(reinterpret_cast<const char *>(ecb->lpbData), ecb->cbAvailable);
    for (;;) {
      char piece[7000];
      uint32_t n = sizeof piece;
      EXPECT_EQ(ecb->ReadClient(ecb->ConnID, piece, &n), 1);
      // The end is a size of 0 with a result of 1, so a loop that tested only the result would
      // never stop.
      if (n == 0) break;
      read.append(piece, n);
    }
    uint32_t n = 5;
    EXPECT_EQ(ecb->ReadClient(ecb->ConnID, nullptr, &n), 0);
    return 1u;
  });
  EXPECT_EQ(read, body);
  // Without a body file: an empty text and a size of 0.
  IsapiFixture g;
  g.run("GET /x/a HTTP/1.0\r\n\r\n", [&](IsapiECB *ecb) {
    // Filled beforehand to show that the call really writes the empty text.
    char piece[8] = "full";
    uint32_t n = sizeof piece;
    EXPECT_EQ(ecb->ReadClient(ecb->ConnID, piece, &n), 1);
    EXPECT_EQ(n, 0u);
    EXPECT_STREQ(piece, "");
    return 1u;
  });
}

TEST(ControlBlock, AnUnrecognisedMethodSeesTheRawBytes) {
  IsapiFixture f(wscore::EXTENSION_RAW);
  const std::string raw = "FROB /x/a HTTP/1.1\r\nX: 1\r\n\r\n";
  std::string seen;
  uint32_t total = 0, available = 0;
  // With EXTENSION_RAW and an unknown method, the data is the entire request, request line and
  // headers included, and both counts equal its full length.
  f.run(raw, [&](IsapiECB *ecb) {
    total = ecb->cbTotalBytes;
    available = ecb->cbAvailable;
    seen.assign(reinterpret_cast<const char *>(ecb->lpbData), ecb->cbAvailable);
    return 1u;
  });
  EXPECT_EQ(total, raw.size());
  EXPECT_EQ(available, raw.size());
  EXPECT_EQ(seen, raw);
}

}  // namespace
