// Multipart uploads and the error pages.
#include "webserver/services/upload.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/webserver/services/form_fixture.h"
#include "webserver/services/errorpages.h"

namespace {

using namespace wssvc;
using wssvctest::FormFixture;

const char *BOUNDARY = "XyZ";

// The last CR LF belongs to the delimiter that follows and not to the data, so a saved file must
// not contain it.
std::string part(const std::string &name, const std::string &file, const std::string &data) {
  return std::string("--XyZ\r\nContent-Disposition: form-data; name=\"") + name +
         "\"; filename=\"" + file + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data +
         "\r\n";
}
std::string body_of(const std::string &parts) { return parts + "--XyZ--\r\n"; }

// The rest of the body comes through ReadClient in small pieces.
struct Client {
  std::string rest;
  size_t at = 0;
  static int read(void *context, void *buffer, uint32_t *size) {
    auto *c = static_cast<Client *>(context);
    // At most 700 bytes a call, so lines and delimiters can be split between two reads.
    size_t n = std::min<size_t>({*size, c->rest.size() - c->at, 700});
    memcpy(buffer, c->rest.data() + c->at, n);
    c->at += n;
    *size = static_cast<uint32_t>(n);
    return 1;
  }
};

struct Upload {
  uint32_t status = 99;
  char saved[UPLOAD_PATH_SIZE] = "";
};

// available says how many bytes are in memory from the start; the default of SIZE_MAX is cut to
// the body size, so that ReadClient has nothing left to deliver.
Upload upload(FormFixture &f, const std::string &body, const char *field, const std::string &target,
              uint32_t flags = 0, size_t available = SIZE_MAX,
              uint64_t limit = UPLOAD_DEFAULT_LIMIT) {
  Client client;
  MultipartBody b;
  b.data = body.data();
  b.available = static_cast<uint32_t>(std::min(available, body.size()));
  b.total = static_cast<uint32_t>(body.size());
  // Depends on b.available being set already: the client continues exactly where the first bytes
  // end.
  client.rest = body.substr(b.available);
  b.read_client = Client::read;
  b.context = &client;
  b.limit = limit;
  Upload u;
  ProcessMultiFormData(f.request(), b, BOUNDARY, flags, field, target.c_str(), &u.status, u.saved);
  return u;
}

TEST(Upload, ABodyLargerThanTheFirstReadIsSavedWhole) {
  FormFixture f;
  std::string target = f.root() + "/up/";
  std::string data;
  // Every third line ends in a bare LF and the others in CR LF, so a reader that normalised line
  // ends would fail the comparison below.
  for (int i = 0; i < 3000; i++) data += "line " + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
  data += std::string(5000, 'z') + "\r\n\r\n";  // a line past the line buffer, and CR LF at the end
  std::string body =
      body_of(part("other", "o.txt", "skip") + part("data1", "C:\\tmp\\a.txt", data));
  // Only 100 bytes are there at first. The field asked for is "data" and the part is called
  // "data1", so the start of the name is enough for a match, while "other" is skipped.
  Upload u = upload(f, body, "data", target, 0, 100);
  EXPECT_EQ(u.status, UPLOAD_SAVED);
  EXPECT_EQ(std::string(u.saved), target + "a.txt");
  EXPECT_TRUE(sbxtest::read_file(target + "a.txt") == data);
  EXPECT_FALSE(sbxtest::file_exists(target + "o.txt"));
}

// A client path below the target keeps its subdirectories. One that leads elsewhere is reduced to
// its last name, so "sub/../../d.txt" under the target ends up as d.txt directly in it.
TEST(Upload, SavedPathsStayInTheTarget) {
  FormFixture f;
  std::string target = f.root() + "/up/";
  struct Case {
    std::string client, saved;
  } cases[] = {
      {"C:\\tmp\\a.txt", target + "a.txt"},
      {target + "sub/b.txt", target + "sub/b.txt"},
      {target + "../c.txt", target + "c.txt"},
      {target + "sub/../../d.txt", target + "d.txt"},
      {"../../e.txt", target + "e.txt"},
      {f.root() + "/upx/f.txt", target + "f.txt"},  // a sibling whose name begins like the target
  };
  for (const Case &c : cases) {
    Upload u = upload(f, body_of(part("data", c.client, "x")), "data", target);
    EXPECT_EQ(u.status, UPLOAD_SAVED) << c.client;
    EXPECT_EQ(std::string(u.saved), c.saved) << c.client;
    EXPECT_EQ(sbxtest::read_file(c.saved), "x");
  }
  // The reported path alone would not show a stray copy, so the places the client named are
  // checked as well.
  EXPECT_FALSE(sbxtest::file_exists(f.root() + "/c.txt"));
  EXPECT_FALSE(sbxtest::file_exists(f.root() + "/upx/f.txt"));
  // With ".." no file name remains after the reduction.
  Upload none = upload(f, body_of(part("data", "..", "x")), "data", target);
  EXPECT_EQ(none.status, UPLOAD_NOTHING_SAVED);
}

TEST(Upload, ModesNamesAndLimits) {
  FormFixture f;
  std::string target = f.root() + "/up/";
  // The next three uploads write the same r.txt and build on each other, so their order matters.
  EXPECT_EQ(
      upload(f, body_of(part("data", "r.txt", "1")), "data", target, UPLOAD_SAVE_READONLY).status,
      UPLOAD_SAVED);
  struct stat st {};
  ASSERT_EQ(stat((target + "r.txt").c_str(), &st), 0);
  // The mask removes the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  // A read-only file is replaced only when that is allowed, and stays read-only.
  EXPECT_EQ(upload(f, body_of(part("data", "r.txt", "2")), "data", target).status,
            UPLOAD_NOTHING_SAVED);
  EXPECT_EQ(sbxtest::read_file(target + "r.txt"), "1");
  EXPECT_EQ(
      upload(f, body_of(part("data", "r.txt", "3")), "data", target, UPLOAD_OVERWRITE_READONLY)
          .status,
      UPLOAD_SAVED);
  EXPECT_EQ(sbxtest::read_file(target + "r.txt"), "3");
  ASSERT_EQ(stat((target + "r.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  // From here on nothing may be saved for three different reasons: no part with the wanted field,
  // no delimiter in the body, and a body over the limit of 1000 bytes.
  EXPECT_EQ(upload(f, body_of(part("other", "n.txt", "x")), "data", target).status,
            UPLOAD_NOTHING_SAVED);
  EXPECT_EQ(upload(f, "no delimiter at all\r\n", "data", target).status, UPLOAD_NOTHING_SAVED);
  EXPECT_EQ(upload(f, body_of(part("data", "big.txt", std::string(2000, 'b'))), "data", target, 0,
                   SIZE_MAX, 1000)
                .status,
            UPLOAD_NOTHING_SAVED);
  EXPECT_FALSE(sbxtest::file_exists(target + "big.txt"));
  // A part without data is still a file, so it counts as saved and leaves an empty one.
  EXPECT_EQ(upload(f, body_of(part("data", "empty.txt", "")), "data", target).status, UPLOAD_SAVED);
  EXPECT_EQ(sbxtest::read_file(target + "empty.txt"), "");
}

TEST(Upload, AFailedWriteLeavesNoPartialFile) {
  FormFixture f;
  std::string target = f.root() + "/up/";
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct sigaction ignore {
  }, previous{};
  // Going past the file size limit raises SIGXFSZ, which ends the process by default. When it is
  // ignored, the write fails with an error instead, and that is the case under test.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit small = old;
  // Only the soft limit goes down. The hard limit stays, so the process may raise the soft one
  // again without privileges. 10000 bytes of data are sure to cross 4096.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Upload u = upload(f, body_of(part("data", "w.txt", std::string(10000, 'w'))), "data", target);
  // Limit and signal handling apply to the whole process, so both are restored before the results
  // are checked, or later tests would run under them.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(u.status, UPLOAD_NOTHING_SAVED);
  EXPECT_FALSE(sbxtest::file_exists(target + "w.txt"));
}

TEST(Upload, LinesAndQuotes) {
  std::string text = "ab\r\ncd";
  MultipartBody b;
  b.data = text.data();
  // Everything is in memory, so the reader needs no read_client, which is left unset.
  b.available = b.total = static_cast<uint32_t>(text.size());
  MultipartReader r(&b);
  char line[MULTIPART_LINE_SIZE];
  // The count includes CR LF: 4 for "ab" with its line end, 2 for "cd" at the end of the body
  // without one, and then 0 for no more data.
  EXPECT_EQ(ReadMultipartLine(&r, line, sizeof line), 4u);
  EXPECT_STREQ(line, "ab\r\n");
  EXPECT_EQ(ReadMultipartLine(&r, line, sizeof line), 2u);
  EXPECT_EQ(ReadMultipartLine(&r, line, sizeof line), 0u);
  // The first quoted value is returned with its blank and without the quotes; y is not looked at.
  // Without quotes the result is null, not the bare text.
  char q[] = "x=\"va lue\" y=\"z\"";
  EXPECT_STREQ(UnquoteValue(q), "va lue");
  char none[] = "x=value";
  EXPECT_EQ(UnquoteValue(none), nullptr);
}

TEST(ErrorPages, StatusesAndTexts) {
  FormFixture f;
  struct Case {
    int (*page)(wscore::WBSORequest *);
    int status;
    const char *text;
  } cases[] = {
      {VltWbsoSendBadPostResponse, 500,
       "<p><center><b><!=Post>HTTP POST Error<!/Post></b></center><p><!=PostExplanation> The "
       "request received cannot be successfully completed, due to the version of the agent acting "
       "as the request proxy.  For the operation to be successful a newer version of the agent "
       "must be installed.<!/PostExplanation>"},
      {VltWbsoSendForbidden, 403,
       "<p><center><b><!=RequestError>HTTP Request Error<!/RequestError></b></center><p>"
       "<!=ForbiddenExplanation> The request received cannot be successfully completed. Requests "
       "are not allowed to access parent directories. Remove any parent directory references "
       "(denoted by '..') and try the request again.<!/ForbiddenExplanation>"},
      {VltWbsoSendTooLong, 413,
       "<p><center><b><!=RequestError>HTTP Request Error<!/RequestError></b></center><p>"
       "<!=TooLongExplanation> The request received cannot be successfully completed. One of the "
       "component elements of the request is too long and has exceeded an internal limit."
       "<!/TooLongExplanation>"},
  };
  // The pages run one after another on the same request, so each must replace the status and text
  // of the one before. The texts are compared whole, including the markers and double blanks.
  for (const Case &c : cases) {
    EXPECT_EQ(c.page(f.request()), 1);
    EXPECT_EQ(f.request()->Http.Status, c.status);
    ASSERT_NE(f.request()->Http.ResponseText, nullptr);
    EXPECT_STREQ(f.request()->Http.ResponseText, c.text);
  }
}

}  // namespace
