/*
 * Builds a cookie jar in memory by merging Set-Cookie texts, turns it into record images and back,
 * and asks which cookies go to a URL; parser cases check items and attributes. The last cases
 * drive the same jar through an HTTP client, where a call with a text stores it in a file and a
 * call with null fills the request header. Record order matters throughout, because cookies are
 * sent in jar order.
 */
#include "webserver/services/cookiejar.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/webserver/services/client_fixture.h"
#include "webserver/services/client.h"

namespace {

using namespace wssvc;

const std::string URL = "http://h:2301/p";

std::vector<std::string> texts(const std::vector<CookieRecord> &records) {
  std::vector<std::string> out;
  for (const CookieRecord &r : records) out.push_back(r.Text);
  return out;
}

// Uses EXPECT, as gtest's ASSERT macros cannot return from a function that yields a value.
std::string image_of(const std::vector<CookieRecord> &records) {
  std::string image;
  for (const CookieRecord &r : records) EXPECT_TRUE(WriteCookie(&image, r.Url, r.Text));
  return image;
}

TEST(CookieJar, ALongerPathGoesBeforeItsPrefixAndANameIsReplaced) {
  std::vector<CookieRecord> jar;
  MergeCookie(&jar, URL, "a=1; path=/x");
  MergeCookie(&jar, URL, "b=2; path=/x/y");
  EXPECT_EQ(texts(jar), (std::vector<std::string>{"b=2; path=/x/y", "a=1; path=/x"}));
  // Names match without regard to case, and the new text replaces the old one whole: the path /x
  // is gone, so A=3 has no path limit and is sent to /x/z even though it was set from /p.
  MergeCookie(&jar, URL, "A=3");
  EXPECT_EQ(texts(jar), (std::vector<std::string>{"b=2; path=/x/y", "A=3"}));
  EXPECT_EQ(CookiesForUrl(jar, "http://h:2301/x/z"), std::vector<std::string>{"A=3"});
}

TEST(CookieJar, CookiesAreSentForTheirHostPortAndPathOnly) {
  std::vector<CookieRecord> jar;
  MergeCookie(&jar, URL, "a=1; path=/x");
  MergeCookie(&jar, URL, "b=2; path=/x/y");
  MergeCookie(&jar, "http://other:2301/", "c=3");
  EXPECT_EQ(CookiesForUrl(jar, "http://h:2301/x/z"), std::vector<std::string>{"a=1"});
  // Host and path compare without regard to case; /X/Y/1 lies under both paths, and the longer one
  // comes first.
  EXPECT_EQ(CookiesForUrl(jar, "http://H:2301/X/Y/1"), (std::vector<std::string>{"b=2", "a=1"}));
  EXPECT_TRUE(CookiesForUrl(jar, "http://h:2302/x/z").empty());
  EXPECT_TRUE(CookiesForUrl(jar, "http://h/x/z").empty()) << "host and port as written";
  EXPECT_EQ(CookiesForUrl(jar, "http://other:2301/any"), std::vector<std::string>{"c=3"});
}

TEST(CookieJar, ANewHostsCookieEndsTheBlockOfItsHost) {
  std::vector<CookieRecord> jar;
  MergeCookie(&jar, "http://h:1/", "a=1");
  MergeCookie(&jar, "http://g:1/", "g=1");
  // b=2 lands behind a=1, ahead of g=1, so a host's records stay together.
  MergeCookie(&jar, "http://h:1/", "b=2");
  EXPECT_EQ(texts(jar), (std::vector<std::string>{"a=1", "b=2", "g=1"}));
}

TEST(CookieJar, ReadingStopsAtABadOrOversizedRecord) {
  std::vector<CookieRecord> two = {{URL, "a=1"}, {URL, "b=2"}};
  std::string image = image_of(two);
  EXPECT_EQ(ReadCookieJar(image).size(), 2u);
  std::string bad_mark = image;
  // The first record takes 8 + 15 + 1 + 4 = 28 bytes, the last two parts being one byte after the
  // URL and "a=1" with one more, so index 28 is where the second record starts.
  bad_mark[8 + URL.size() + 1 + 4] ^= 0x55;  // the second record's mark
  ASSERT_EQ(ReadCookieJar(bad_mark).size(), 1u);
  EXPECT_EQ(ReadCookieJar(bad_mark)[0].Text, "a=1");
  EXPECT_EQ(ReadCookieJar(image.substr(0, image.size() - 1)).size(), 1u) << "short record";
  std::string huge = image;
  // Index 12 + 15 + 4 + 2 = 33 lies five bytes into the second record; the first stays readable.
  huge[12 + URL.size() + 4 + 2] = 0x7F;  // the second count far past 8 KB
  EXPECT_EQ(ReadCookieJar(huge).size(), 1u);
  std::string none;
  // The text alone already has the record limit's length, so no room remains for the URL; a
  // refused record must leave the image untouched.
  EXPECT_FALSE(WriteCookie(&none, URL, std::string(COOKIE_RECORD_MAX, 'v')));
  EXPECT_TRUE(none.empty());
}

TEST(CookieJar, ParsingItemsAndAttributes) {
  // Blanks before a name are dropped but those after a name or value are kept, and only the first
  // equals sign splits, so the value is "v=1 ". Number counts the pairs: an attribute bears the
  // number of the pair it follows, hence domain has 2.
  const char *text = " sid = v=1 ; Path=/a;secure; expires=Wed; two=2;domain=d";
  CookieItem items[COOKIE_ITEMS_MAX];
  int count = 0;
  EXPECT_EQ(ParseCookie(text, items, COOKIE_ITEMS_MAX, &count), 0);
  ASSERT_EQ(count, 6);
  struct Want {
    int type, number;
    std::string name, value;
  } want[] = {{COOKIE_PAIR, 1, "sid ", "v=1 "}, {COOKIE_PATH, 1, "Path", "/a"},
              {COOKIE_SECURE, 1, "secure", ""}, {COOKIE_EXPIRES, 1, "expires", "Wed"},
              {COOKIE_PAIR, 2, "two", "2"},     {COOKIE_DOMAIN, 2, "domain", "d"}};
  for (int i = 0; i < count; i++) {
    EXPECT_EQ(items[i].Type, want[i].type) << i;
    EXPECT_EQ(items[i].Number, want[i].number) << i;
    EXPECT_EQ(std::string(items[i].Name, items[i].NameLength), want[i].name) << i;
    std::string value = items[i].Value ? std::string(items[i].Value, items[i].ValueLength) : "";
    EXPECT_EQ(value, want[i].value) << i;
  }
  EXPECT_EQ(FindCookieAttribute(items, count, 2, COOKIE_DOMAIN), &items[5]);
  EXPECT_EQ(FindCookieAttribute(items, count, 2, COOKIE_PATH), nullptr);
  std::string many;
  for (int i = 0; i < 60; i++) many += "c" + std::to_string(i) + "=1;";
  // Sixty pairs overflow the array: the result is 1 and the items that fit are still counted.
  EXPECT_EQ(ParseCookie(many.c_str(), items, COOKIE_ITEMS_MAX, &count), 1);
  EXPECT_EQ(count, COOKIE_ITEMS_MAX);
}

class JarFileTest : public wssvctest::ClientFixture {
 protected:
  // The caller must release the client with VltWbsoClientFreeResources.
  HttpClient *client(const char *url) {
    HttpClient *c = AllocateHttpClient(s());
    c->FullUrl = DuplicateClientText(c, url);
    return c;
  }
  std::string jar() { return base() + "/COOKIE.DAT"; }
};

TEST_F(JarFileTest, TheJarIsRewrittenAndReadBack) {
  HttpClient *c = client("http://h:2301/p");
  VltWbsoClientManageCookie(c, "a=1; path=/x");
  VltWbsoClientManageCookie(c, "b=2; path=/x/y");
  VltWbsoClientFreeResources(c);
  auto records = ReadCookieJar(sbxtest::read_file(jar()));
  EXPECT_EQ(texts(records), (std::vector<std::string>{"b=2; path=/x/y", "a=1; path=/x"}));
  EXPECT_EQ(records[0].Url, "http://h:2301/p");
  struct stat st {};
  ASSERT_EQ(stat(jar().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(sbxtest::file_exists(base() + "/COOKIE.$U$"));
  c = client("http://h:2301/x/y/z");
  // A null text asks for the cookies of FullUrl: attributes are stripped and both pairs share a
  // single header.
  VltWbsoClientManageCookie(c, nullptr);
  ASSERT_NE(c->RequestHeaders, nullptr);
  EXPECT_STREQ(c->RequestHeaders->Name, "Cookie");
  EXPECT_STREQ(c->RequestHeaders->Value, "b=2, a=1");
  EXPECT_EQ(c->RequestHeaders->next, nullptr);
  VltWbsoClientFreeResources(c);
}

TEST_F(JarFileTest, NothingIsStoredWhileAnotherProcessHoldsTheLock) {
  std::string lock = base() + "/COOKIE.LCK";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // Record locks taken with fcntl belong to a process and never conflict within it, so a child
  // must hold this one. The byte through the pipe tells the parent that the lock is in place.
  pid_t holder = fork();
  if (holder == 0) {
    int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_SETLK, &fl) != 0) _exit(1);
    char b = 1;
    if (write(ready[1], &b, 1) != 1) _exit(1);
    // Outlasts the six seconds allowed below, so the store has to give up by itself.
    sleep(10);
    _exit(0);
  }
  char b;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  HttpClient *c = client("http://h:2301/p");
  auto start = std::chrono::steady_clock::now();
  VltWbsoClientManageCookie(c, "a=1");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  VltWbsoClientFreeResources(c);
  kill(holder, SIGKILL);
  // The lock goes when the holder ends; waiting for that ensures the second store finds it free.
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_FALSE(sbxtest::file_exists(jar()));
  c = client("http://h:2301/p");
  VltWbsoClientManageCookie(c, "a=1");
  VltWbsoClientFreeResources(c);
  EXPECT_EQ(ReadCookieJar(sbxtest::read_file(jar())).size(), 1u) << "once the lock is free";
}

}  // namespace
