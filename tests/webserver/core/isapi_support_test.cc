// The server-support codes as an extension calls them.
#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "tests/webserver/core/isapi_fixture.h"
#include "webserver/core/connection.h"
#include "webserver/core/http_response.h"
#include "webserver/core/isapi_server.h"
#include "webserver/services/entry.h"

namespace {

using isapitest::IsapiFixture;
using wscore::IsapiECB;

// The path lies under the fixture's "/x", and the query holds one percent escape and one plus so
// that decoding can be observed.
constexpr const char GET_X[] = "GET /x/page.htm?a=1&b=%41+c HTTP/1.0\r\n\r\n";

// The meaning of the pointers depends on the code: data_type is an input text for some services
// and the place for the result in others, and size may be null where the code does not use it.
int32_t ssf(IsapiECB *ecb, uint32_t code, void *buffer, uint32_t *size, void *data_type) {
  return ecb->ServerSupportFunction(ecb->ConnID, code, buffer, size, data_type);
}

bool has(const std::string &text, const std::string &what) {
  return text.find(what) != std::string::npos;
}

// The URL is cut at its first line break, so "X-Bad" cannot become a header of its own. The extra
// header is sent as given, after Location, since it brings the blank line that ends the head.
TEST(ServerSupport, RedirectSendsLocationAndTheExtraHeaderWithoutLineBreaksOfTheUrl) {
  IsapiFixture f;
  uint32_t status = 0, sent = 0;
  std::string got = f.run(GET_X, [&](IsapiECB *ecb) {
    char extra[] = "X-Extra: 1\r\n\r\n";
    sent = 0;  // its string length
    ssf(ecb, wscore::HSE_REQ_SEND_URL_REDIRECT_RESP, const_cast<char *>("/there?a=1\r\nX-Bad: 1"),
        &sent, extra);
    status = ecb->dwHttpStatusCode;
    return 1u;
  });
  EXPECT_EQ(status, 302u);
  EXPECT_EQ(got.substr(0, 13), "HTTP/1.0 302 ");
  EXPECT_TRUE(has(got, "\r\nLocation: /there?a=1\r\nX-Extra: 1\r\n\r\n")) << got;
  EXPECT_TRUE(has(got, "\r\nServer: VeltraHTTPServer/2.1\r\n"));
  EXPECT_FALSE(has(got, "X-Bad"));
  // The size went in as 0, so the call measured the text itself and reported it: 10 characters
  // plus two line breaks of 2 make 14.
  EXPECT_EQ(sent, 14u);
}

TEST(ServerSupport, ResponseHeaderWithStatusTextOrStatusCode) {
  struct Case {
    uint32_t code;
    const char *text;
    const char *first_line;
    bool date;
  } cases[] = {
      {0, nullptr, "HTTP/1.0 200 Ok\r\n", true},
      {401, "299 Mine", "HTTP/1.0 299 Mine\r\n", false},  // the text, not 401; no Date
      {0, "200 Fine", "HTTP/1.0 200 Fine\r\n", true},
      {404, nullptr, "HTTP/1.0 404 Not Found\r\n", false},
  };
  // A status text replaces the whole status after the protocol version, and without one the line
  // is built from the code. Date is sent in the two rows that leave the code at 0 and is absent
  // for 401 and 404.
  for (const Case &c : cases) {
    IsapiFixture f;
    uint32_t after = 0;
    std::string got = f.run(GET_X, [&](IsapiECB *ecb) {
      ecb->dwHttpStatusCode = c.code;
      ssf(ecb, wscore::HSE_REQ_SEND_RESPONSE_HEADER, const_cast<char *>(c.text), nullptr,
          const_cast<char *>("Content-Type: text/plain\r\n\r\nbody"));
      after = ecb->dwHttpStatusCode;
      return 1u;
    });
    EXPECT_EQ(got.substr(0, strlen(c.first_line)), c.first_line) << got;
    EXPECT_EQ(has(got, "\r\nDate: "), c.date) << c.first_line;
    EXPECT_TRUE(has(got, "Content-Type: text/plain\r\n\r\nbody"));
    // A code of 0 turns into 200 once the header is sent. A code set by the extension stays, even
    // when the text shows another number: 401 remains 401 beside "299 Mine".
    EXPECT_EQ(after, c.code ? c.code : 200u);
  }
}

// All three codes take the path of a template in data_type and its length in size, and the buffer
// argument stays null.
TEST(ServerSupport, FileFormAndSendAsFormRenderTheTemplate) {
  for (uint32_t code : {wscore::HSE_REQ_SEND_GENERIC_FILE, wscore::HSE_REQ_SEND_GENERIC_FORM,
                        wscore::HSE_REQ_SEND_AS_FORM}) {
    IsapiFixture f;
    // The template must exist before the run, because the callback renders it straight away.
    f.root().write("t.htm", "<html>template text</html>");
    std::string page = f.root().root() + "/t.htm";
    int32_t rc = 0;
    std::string got = f.run(GET_X, [&](IsapiECB *ecb) {
      // The length of the path alone, without its terminator.
      uint32_t size = static_cast<uint32_t>(page.size());
      rc = ssf(ecb, code, nullptr, &size, page.data());
      return 1u;
    });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(got.substr(0, 15), "HTTP/1.0 200 Ok") << code << got;
    EXPECT_TRUE(has(got, "template text")) << code << got;
  }
}

TEST(ServerSupport, BufferFormRendersTheTextAsThePage) {
  IsapiFixture f;
  std::string got = f.run(GET_X, [&](IsapiECB *ecb) {
    std::string text = "<p>from a buffer</p>";
    // Here the same two arguments carry the page itself and its length, not a path. The text holds
    // no headers, so the status line and content type checked below come from the server.
    uint32_t size = static_cast<uint32_t>(text.size());
    EXPECT_EQ(ssf(ecb, wscore::HSE_REQ_SEND_BUFFER_FORM, nullptr, &size, text.data()), 1);
    return 1u;
  });
  EXPECT_EQ(got.substr(0, 15), "HTTP/1.0 200 Ok") << got;
  EXPECT_TRUE(has(got, "Content-type: text/html"));
  EXPECT_TRUE(has(got, "<p>from a buffer</p>"));
}

TEST(ServerSupport, TextsWithTheSizeProtocol) {
  IsapiFixture f;
  std::string got = f.run(GET_X, [&](IsapiECB *ecb) {
    struct Case {
      uint32_t code;
      std::string expected;
    } cases[] = {
        {wscore::HSE_REQ_CONFIGURATION_BASE, f.root().root()},
        {wscore::HSE_REQ_DEFAULT_LANGUAGE, "ENG"},
        {wscore::HSE_REQ_LANGUAGE, "ENG"},
    };
    // Each code goes through three sizes. Room of 2 is too small for "ENG", so the size becomes 4
    // and the buffer stays as it was; room of exactly 4 gets the text; room of 0 changes nothing.
    // The result is 1 each time, so a caller has to compare the returned size with the room it
    // offered.
    for (const Case &c : cases) {
      char buffer[300] = "unchanged";
      uint32_t size = 2;
      EXPECT_EQ(ssf(ecb, c.code, nullptr, &size, buffer), 1);
      EXPECT_EQ(size, c.expected.size() + 1) << c.code;  // the room needed; nothing copied
      EXPECT_STREQ(buffer, "unchanged");
      size = static_cast<uint32_t>(c.expected.size() + 1);
      EXPECT_EQ(ssf(ecb, c.code, nullptr, &size, buffer), 1);
      EXPECT_EQ(buffer, c.expected) << c.code;
      size = 0;  // no room at all: nothing happens
      EXPECT_EQ(ssf(ecb, c.code, nullptr, &size, buffer), 1);
      EXPECT_EQ(size, 0u);
    }
    char dir[300] = "";
    // The user directory follows the same size rule, but asking for it also creates the directory
    // on disk.
    uint32_t size = sizeof dir;
    EXPECT_EQ(ssf(ecb, wscore::HSE_REQ_USER_DIRECTORY, nullptr, &size, dir), 1);
    struct stat st {};
    EXPECT_EQ(stat(dir, &st), 0) << dir;  // created
    EXPECT_EQ(size, strlen(dir) + 1);
    char small[4] = "";
    // Four bytes cannot hold the path, so the needed length comes back just as in the loop above.
    uint32_t little = sizeof small;
    EXPECT_EQ(ssf(ecb, wscore::HSE_REQ_USER_DIRECTORY, nullptr, &little, small), 1);
    EXPECT_EQ(little, strlen(dir) + 1);
    return 1u;
  });
}

TEST(ServerSupport, CookieAndCacheFileReportTheNeededLength) {
  IsapiFixture f;
  f.run("POST /x/p HTTP/1.0\r\nContent-Length: 5\r\n\r\nhello", [&](IsapiECB *ecb) {
    wscore::WBSORequest *req = ecb->ConnID;
    // These two codes report through a separate word passed as the buffer argument, and size only
    // states the room. The odd starting value proves that 0 is written when there is no cookie.
    uint32_t needed = 77;
    char buffer[300] = "";
    uint32_t size = sizeof buffer;
    req->Http.SetCookie = nullptr;
    EXPECT_EQ(ssf(ecb, wscore::HSE_REQ_GET_COOKIE, &needed, &size, buffer), 1);
    EXPECT_EQ(needed, 0u);  // none
    // The field points at a literal here, not at memory of the request, so it is set back to null
    // before the callback ends.
    req->Http.SetCookie = const_cast<char *>("Veltra-WBSD=abc; path=/");
    size = 5;
    EXPECT_EQ(ssf(ecb, wscore::HSE_REQ_GET_COOKIE, &needed, &size, buffer), 1);
    // The cookie has 23 characters, and the reported 24 includes the terminator. Room of 5 yields
    // only this number.
    EXPECT_EQ(needed, 24u);
    size = 24;  // must exceed the length
    EXPECT_EQ(ssf(ecb, wscore::HSE_REQ_GET_COOKIE, &needed, &size, buffer), 1);
    EXPECT_STREQ(buffer, "Veltra-WBSD=abc; path=/");
    req->Http.SetCookie = nullptr;

    needed = 0;
    size = 3;
    EXPECT_EQ(ssf(ecb, wscore::HSE_REQ_CACHE_FILE, &needed, &size, buffer), 1);
    EXPECT_EQ(needed, strlen(req->TempFileName) + 1);
    size = sizeof buffer;
    EXPECT_EQ(ssf(ecb, wscore::HSE_REQ_CACHE_FILE, &needed, &size, buffer), 1);
    EXPECT_STREQ(buffer, req->TempFileName);
    return 1u;
  });
}

TEST(ServerSupport, CheckSecurityByPropertyNameLevelAndGroup) {
  static char status_name[] = "Status", setup_name[] = "Setup", other_name[] = "Other";
  // The last two numbers of a row are the levels a group must reach. The zeroed row closes the
  // list.
  wssvc::WBSOProperty props[] = {
      {sizeof(wssvc::WBSOProperty), status_name, 0, nullptr, 1, 3},
      {sizeof(wssvc::WBSOProperty), setup_name, 0, nullptr, 2, 4},
      {0, nullptr, 0, nullptr, 0, 0},
  };
  wssvc::WBSOProperty other[] = {
      {sizeof(wssvc::WBSOProperty), other_name, 0, nullptr, 1, 0},
      {0, nullptr, 0, nullptr, 0, 0},
  };
  struct Case {
    const char *group, *property;
    uint32_t flags;
  } cases[] = {
      {"anonymous", "Status", 0x80000001},
      {"anonymous", "Setup", 0x80000000},
      {"user", "Setup", 0x80000001},
      {"operator", "status", 0x80000003},
      {"operator", "Setup", 0x80000001},
      {"administrator", "Setup", 0x80000003},
      {"operator", ":-1/x/Status", 0x80000003},
      {"operator", ":-1/y/Other", 0x80000001},
      {"operator", "Other", 0x80000001},  // found in an extension after the request's own
      {"operator", ":-1/x/Other", 0},     // that extension has no such property
      {"operator", "Missing", 0},
      {"operator", ":-1agent/Status", 0},
  };
  // Bit 31 says the property was found, bit 0 that the group reaches the first level and bit 1
  // that it reaches the second. The rows fit levels of 1 for anonymous up to 4 for administrator:
  // an operator, at 3, gets both bits for Status (1, 3) but only bit 0 for Setup (2, 4). A second
  // level of 0, as in Other, never grants bit 1. A plain name is looked up beyond the request's
  // own extension, while ":-1/x/" ties it to one.
  for (const Case &c : cases) {
    IsapiFixture f;
    // Rebuild /x with properties; /y after it.
    wssvc::FreeAllIsapiReferences(f.server());
    // The fixture has already registered "/x" without properties, hence the clean start. The
    // counts of 3 and 2 include the closing row.
    f.add_extension("/x", 0, f.root().root(), props, 3);
    f.add_extension("/y", 0, f.root().root(), other, 2);
    f.run(GET_X, [&](IsapiECB *ecb) {
      auto *token = static_cast<wssvc::UserTokenRequest *>(ecb->ConnID->Http.UserToken);
      // Stands in when the request carries no token. It lives only as long as the callback, which
      // is why the pointer is cleared before returning.
      wssvc::UserTokenRequest local{};
      if (!token) ecb->ConnID->Http.UserToken = token = &local;
      snprintf(token->User.Group, sizeof token->User.Group, "%s", c.group);
      // A value no row expects, so an answer of 0 must have been written by the call.
      uint32_t flags = 0xDEAD;
      EXPECT_EQ(
          ssf(ecb, wscore::HSE_REQ_CHECK_SECURITY, const_cast<char *>(c.property), nullptr, &flags),
          1);
      EXPECT_EQ(flags, c.flags) << c.group << " " << c.property;
      ecb->ConnID->Http.UserToken = nullptr;
      return 1u;
    });
  }
}

TEST(ServerSupport, MethodDataHeadersTypeTagsNumbersAndAddress) {
  IsapiFixture f;
  std::string got = f.run(GET_X, [&](IsapiECB *ecb) {
    char *data = nullptr;
    EXPECT_EQ(ssf(ecb, wscore::HSE_REQ_PARSE_METHOD, const_cast<char *>("+"), nullptr, &data), 1);
    // %41 decodes to A and the plus to a blank.
    EXPECT_STREQ(data, "a=1&b=A c");
    // Starts as non-null so that the null below is known to come from the call.
    const char *value = "x";
    EXPECT_EQ(ssf(ecb, wscore::HSE_REQ_GET_FORM_VALUE, nullptr, nullptr, &value), 1);
    EXPECT_EQ(value, nullptr);  // no render runs
    wscore::WBSOServer *server = nullptr;
    EXPECT_EQ(ssf(ecb, wscore::HSE_REQ_GET_HTTP_HANDLE, nullptr, nullptr, &server), 1);
    EXPECT_EQ(server, f.server());
    ssf(ecb, wscore::HSE_REQ_SET_CONTENT_TYPE, const_cast<char *>("text/x-mine"), nullptr, nullptr);
    ssf(ecb, wscore::HSE_REQ_ADD_HTTP_HEADER, const_cast<char *>("X-One: 1"), nullptr, nullptr);
    // A header with a line break inside is dropped entirely, not cut at the break as the redirect
    // URL is: neither X-Two nor X-Bad may reach the client.
    ssf(ecb, wscore::HSE_REQ_ADD_HTTP_HEADER, const_cast<char *>("X-Two:2\r\nX-Bad: 1"), nullptr,
        nullptr);
    ssf(ecb, wscore::HSE_REQ_ADD_HTTP_HEADER, const_cast<char *>("no colon"), nullptr, nullptr);
    ssf(ecb, wscore::HSE_REQ_SET_FORM_TAG, const_cast<char *>("Tag"), nullptr,
        const_cast<char *>("v1"));
    // Tag names are compared without case, so this counts as the same tag and adds no second
    // entry.
    ssf(ecb, wscore::HSE_REQ_SET_FORM_TAG, const_cast<char *>("tag"), nullptr,
        const_cast<char *>("v2"));
    const wscore::HttpHeader *tags = ecb->ConnID->Http.FormTags;
    EXPECT_TRUE(tags && !tags->next && strcmp(tags->Value, "v1") == 0);  // the first name stays
    uint32_t first = 0, second = 0;
    ssf(ecb, wscore::HSE_REQ_GET_NAMESPACE, nullptr, nullptr, &first);
    ssf(ecb, wscore::HSE_REQ_GET_NAMESPACE, nullptr, nullptr, &second);
    EXPECT_TRUE(first >= 10 && first <= 65535);
    // The numbers run from 10 to 65535 and then start again at 10. The first value is not fixed in
    // advance, so the test checks only the range and the step.
    EXPECT_EQ(second, first == 65535 ? 10 : first + 1);
    uint32_t address = 0;
    ssf(ecb, wscore::HSE_REQ_CLIENT_ADDRESS, nullptr, nullptr, &address);
    // The address is delivered in network byte order.
    EXPECT_EQ(address, htonl(INADDR_LOOPBACK));
    // Codes without an entry do nothing and succeed.
    for (uint32_t code : {0u, 2u, 4u, 1001u, 1007u, 4242u})
      EXPECT_EQ(ssf(ecb, code, nullptr, nullptr, nullptr), 1) << code;
    // Sends the response only now, after the content type and headers were set, so that they show
    // up in the captured output.
    wscore::SendDefaultResponse(ecb->ConnID);
    return 1u;
  });
  EXPECT_TRUE(has(got, "Content-type: text/x-mine")) << got;
  EXPECT_TRUE(has(got, "\r\nX-One: 1\r\n"));
  EXPECT_FALSE(has(got, "X-Two"));
  EXPECT_FALSE(has(got, "X-Bad"));
}

TEST(ServerSupport, MultipartUploadsOnlyFromAMultipartPost) {
  IsapiFixture f;
  std::string target = f.root().root() + "/up";
  sbxtest::mkdirs(target);
  // The delimiter is the boundary with two dashes in front, and two more behind it mark the end.
  // The content length below is taken from this string so that the two stay in step.
  const std::string part =
      "--zz\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n\r\n"
      "hello\r\n--zz--\r\n";
  struct Case {
    std::string request;
    uint32_t status;
  } cases[] = {
      {GET_X, 11},
      {"POST /x/u HTTP/1.0\r\nContent-Type: text/plain\r\nContent-Length: 1\r\n\r\nx", 11},
      {"POST /x/u HTTP/1.0\r\nContent-Type: multipart/form-data\r\nContent-Length: 1\r\n\r\nx", 11},
      {"POST /x/u HTTP/1.0\r\nContent-Type: Multipart/Form-Data; BOUNDARY=zz\r\n"
       "Content-Length: " +
           std::to_string(part.size()) + "\r\n\r\n" + part,
       0},
  };
  // Status is 11 for a GET, for another content type and for a multipart type without a boundary.
  // The accepted row is written in mixed case, because type and parameter name match without
  // regard to case.
  for (const Case &c : cases) {
    // Each request gets its own server, while the upload directory belongs to the outer fixture
    // and therefore outlives them all.
    IsapiFixture g;
    wscore::IsapiUpload upload{0, "file", target.c_str(), 99};
    char path[300] = "";
    g.run(c.request, [&](IsapiECB *ecb) {
      uint32_t size = sizeof path;
      // The call returns 1 even when the upload is rejected, so only Status tells the outcome. The
      // path of the stored file lands in the last argument.
      EXPECT_EQ(ssf(ecb, wscore::HSE_REQ_PARSE_MULTIFORM, &upload, &size, path), 1);
      return 1u;
    });
    EXPECT_EQ(upload.Status, c.status) << c.request.substr(0, 60);
    if (c.status == 0) {
      EXPECT_EQ(sbxtest::read_file(path), "hello") << path;
    }
  }
}

TEST(ServerSupport, AClosedConnectionTurnsEveryServiceIntoANoOp) {
  IsapiFixture f;
  f.run(GET_X, [&](IsapiECB *ecb) {
    // A socket of -1 marks the connection as closed. Services then return 1 without doing their
    // work, so the result alone does not tell the extension that nothing was sent.
    ecb->ConnID->Socket = -1;
    char buffer[300] = "unchanged";
    uint32_t size = sizeof buffer;
    EXPECT_EQ(ssf(ecb, wscore::HSE_REQ_CONFIGURATION_BASE, nullptr, &size, buffer), 1);
    EXPECT_STREQ(buffer, "unchanged");
    // Null arguments do no harm here, as the closed connection ends the call before they are
    // needed.
    EXPECT_EQ(ssf(ecb, wscore::HSE_REQ_SEND_GENERIC_FORM, nullptr, nullptr, nullptr), 1);
    uint32_t flags = 5;
    EXPECT_EQ(ssf(ecb, wscore::HSE_REQ_CHECK_SECURITY, const_cast<char *>("x"), nullptr, &flags),
              1);
    EXPECT_EQ(flags, 0u);  // the flags word is cleared first in every case
    return 1u;
  });
}

TEST(ServerSupport, NamesOfTheCodes) {
  char name[64] = "kept";
  // A number without a name leaves the buffer untouched. Both such checks come before the known
  // codes, which overwrite the "kept" they rely on.
  wscore::GetHseRequestName(2021, name, sizeof name);
  EXPECT_STREQ(name, "kept");
  wscore::GetHseRequestName(99, name, sizeof name);
  EXPECT_STREQ(name, "kept");
  wscore::GetHseRequestName(2005, name, sizeof name);
  EXPECT_STREQ(name, "HSE_REQ_CHECK_SECURITY");
  wscore::GetHseRequestName(1003, name, sizeof name);
  EXPECT_STREQ(name, "HSE_APPEND_LOG_PARAMETER");
}

}  // namespace
