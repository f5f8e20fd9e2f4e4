// The default response page: the template every status other than 200 and 304 shows, with the
// status, the user and the request filled in by the template engine.
#include "webserver/core/http_response.h"

namespace wscore {

namespace {

// The form name comes first, so the page is always rendered as the named form "vlthsrf".
constexpr char DEFAULT_PAGE[] =
    "<!.DOCFORM=vlthsrf>\r\n"
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">\r\n"
    "<html>\r\n"
    "<head>\r\n"
    "<title><!=Title>Veltra HTTP Server Response<!/Title></title>\r\n"
    "<meta http-equiv=\"pragma\" content=\"no-cache\">\r\n"
    "<meta http-equiv=\"expires\" content=\"Tue, 01 Jan 1981 01:00:00 GMT\">\r\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; "
    "charset=<!=CharSet>iso-8859-1<!/CharSet>\">\r\n"
    "</head>\r\n"
    "<body bgcolor=\"#FFFFFF\" text=\"#000000\" background=\"/webbum.gif\">\r\n"
    "<table width=\"100%\" border=\"0\" cellpadding=\"4\" cellspacing=\"0\">\r\n"
    "<tr>\r\n"
    "<td valign=\"top\" width=\"70%\">\r\n"
    "<h2><!=HttpStatus>HTTP Status<!/HttpStatus></h2>\r\n"
    "<h3><!.StringHttpRequest=StatusCode>, <!.StringHttpRequest=StatusPhrase></h3>\r\n"
    "<font face=\"Arial, Helvetica\" size=\"1\">\r\n"
    "<!=User>User:<!/User> <!.StringHttpRequest=UserId><br>\r\n"
    "<!=Group>Group: <!/Group> <!.StringHttpRequest=UserGroup><br>\r\n"
    "<!=Request>Request: <!/Request> <!.StringHttpRequest=Url><br>\r\n"
    "</font>\r\n"
    "</td>\r\n"
    "<td valign=\"top\" width=\"30%\" align=\"right\">\r\n"
    "<b><!.StringSystemName></b><br>\r\n"
    "<script language=\"JavaScript\">\r\n"
    "<!--\r\n"
    "var addresses = \"<!.ObjectIpAddresses>\".split(\" \");\r\n"
    "for (var i = 0; i < addresses.length; i++) {\r\n"
    "                if (addresses[i] != \"\") document.write(addresses[i] + \"<br>\");\r\n"
    "}\r\n"
    "document.write(new Date().toLocaleString());\r\n"
    "// -->\r\n"
    "</script>\r\n"
    "<br><!.DebugFormAvailable>\r\n"
    "</td>\r\n"
    "</tr>\r\n"
    "</table>\r\n"
    "<p>\r\n"
    "<a href=\"/\"><!=DeviceHome>Device Home<!/DeviceHome></a> |\r\n"
    "<a href=\"/\" onclick=\"history.back(); return false;\"><!=PreviousPage>Previous "
    "Page<!/PreviousPage></a>\r\n"
    "</p>\r\n"
    "<!.StringHttpRequest=Response>\r\n"
    "<hr>\r\n"
    "<font face=\"Arial, Helvetica\" size=\"1\"><!=Footer>Veltra HTTP Server Version "
    "<!/Footer><!.StringWorkingSet=HTTPServerVersion></font>\r\n"
    "</body>\r\n"
    "</html>\r\n";

// The array's size includes the terminating NUL, so one is taken off to compare the text alone.
// DEFAULT_PAGE_LENGTH is kept by hand: when the page changes, the constant has to change with it
// or the build stops here. Each \r\n counts as two bytes, so one more "<hr>\r\n" line adds 6.
static_assert(sizeof DEFAULT_PAGE - 1 == DEFAULT_PAGE_LENGTH);

}  // namespace

// Hands out the raw template, with marks such as <!.StringHttpRequest=StatusCode> still in it;
// they have to be filled in before the text goes to a client. The pointer refers to constant
// static storage: it stays valid for the life of the process, can be read by several threads at
// once, and must not be freed or written to. The text holds no NUL before its end, so strlen and
// DEFAULT_PAGE_LENGTH agree.
const char *DefaultResponsePage() { return DEFAULT_PAGE; }

}  // namespace wscore
