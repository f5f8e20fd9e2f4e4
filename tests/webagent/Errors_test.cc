/*
 * Checks the error classes, the helpers that throw them, and the trace that adds context to a
 * caught error and can write it into the page being built. The helpers join a message, optional
 * detail and, while location display is on, a module and line suffix. ExceptionTrace::Report
 * produces output once both a report object and a page stream are installed. These settings are
 * global, so they carry over between calls until changed.
 */
#include "webagent/Errors.h"

#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <string>

#include "webagent/ExceptionReportHTML.h"
#include "webagent/ExceptionTrace.h"
#include "webagent/MessageTable.h"

namespace {

class Errors : public testing::Test {
 protected:
  // The installed report and page stream are locals of a test, so the global pointers must be
  // dropped before another test could use them.
  void TearDown() override {
    wa::SetShowLocation(false);
    wa::SetExceptionReport(nullptr);
    wa::SetCurrentPageOutput(nullptr);
  }
};

// E is named by the caller and F deduced. An exception of another class is not caught here and
// fails the test through the framework.
template <typename E, typename F>
std::string message_of(F raise) {
  try {
    raise();
  } catch (const E &e) {
    return e.what();
  }
  // A non-fatal failure is used because the fatal macros cannot return from a function with a
  // value.
  ADD_FAILURE() << "nothing of the expected class was raised";
  return "";
}

TEST_F(Errors, MessagesWithAndWithoutLocation) {
  struct Case {
    bool location;
    const char *module;
    int line;
    const char *suffix;
  } cases[] = {
      {false, "MIBNode", 120, ""},
      {true, "MIBNode", 120, "\nLocation: MIBNode<120>"},
      {true, "src\\webagent\\DataGroup", 7, "\nLocation: DataGroup<7>"},  // up to the last '\'
      {true, "", 0, "\nLocation: <0>"},
  };
  for (const auto &c : cases) {
    wa::SetShowLocation(c.location);
    // Taking the expected text from the same table keeps the test independent of its wording; the
    // detail follows it with no separator.
    std::string table = wa::LoadString(wa::IDS_TMPL_OPEN_ERR);
    EXPECT_EQ(message_of<wa::file_error>(
                  [&] { wa::ThrowFileError(wa::IDS_TMPL_OPEN_ERR, c.line, c.module, "/t.tpl"); }),
              table + "/t.tpl" + c.suffix);
    EXPECT_EQ(message_of<wa::directory_error>(
                  [&] { wa::ThrowDirectoryError(wa::IDS_TEMP_DIR_ERROR, c.line, c.module); }),
              wa::LoadString(wa::IDS_TEMP_DIR_ERROR) + c.suffix);
    EXPECT_EQ(
        message_of<wa::snmp_error>([&] { wa::ThrowSnmpError("no agent at x", c.line, c.module); }),
        std::string("no agent at x") + c.suffix);
  }
}

TEST_F(Errors, ClassesDeriveAsDeclared) {
  wa::SetShowLocation(true);
  EXPECT_THROW(wa::ThrowBadAlloc(wa::IDS_OUT_OF_MEMORY, 1, "m"), std::bad_alloc);
  EXPECT_THROW(wa::ThrowFileError(wa::IDS_HTML_CREATE_ERR, 1, "m"), std::runtime_error);
  EXPECT_THROW(wa::ThrowSnmpError("x", 1, "m"), std::runtime_error);
  EXPECT_THROW(wa::ThrowDirectoryError(wa::IDS_TEMP_DIR_ERROR, 1, "m"), std::runtime_error);

  // raise() throws a copy as its own class, even through a base reference.
  wa::snmp_error original("lost peer");
  const std::runtime_error &base = original;
  try {
    // runtime_error has no raise(), hence the cast; a reference cast throws bad_cast if the object
    // were of another class.
    dynamic_cast<const wa::snmp_error &>(base).raise();
  } catch (const wa::snmp_error &e) {
    EXPECT_STREQ(e.what(), "lost peer");
    EXPECT_NE(&e, &original);
  }
  EXPECT_THROW(wa::file_error("f").raise(), wa::file_error);
  EXPECT_THROW(wa::directory_error("d").raise(), wa::directory_error);
}

TEST_F(Errors, TraceMessageAndReportIntoThePage) {
  wa::SetShowLocation(true);
  wa::file_error cause("Could not open template (*.tpl) file./x.tpl");
  wa::ExceptionTrace trace(cause, "Render::op() ", "Render", 42);
  EXPECT_STREQ(trace.what(),
               "Could not open template (*.tpl) file./x.tpl\n\nRender::op() \nLocation: "
               "Render<42>\n");
  wa::ExceptionTrace by_id(cause, wa::IDS_ERROR_REPORTED, "Render", 1);
  EXPECT_EQ(by_id.what(),
            std::string(cause.what()) + "\n\nError reported in: \nLocation: Render<1>\n");

  // No report installed, or no page being written: nothing is written anywhere.
  trace.Report("ProcessFile()", 9, "Extension");
  wa::ExceptionReportHTML report;
  wa::SetExceptionReport(&report);
  // A report is installed now but there is still no page stream, so this call too must do nothing.
  trace.Report("ProcessFile()", 9, "Extension");

  std::ostringstream page;
  // Text already in the stream shows that the report is appended after it.
  page << "<html>";
  wa::SetCurrentPageOutput(&page);
  trace.Report("ProcessFile()", 9, "Extension");
  const std::string stars(68, '*');
  // Two locations appear: Render<42> stored in the trace, and Extension<9> from the Report call.
  EXPECT_EQ(page.str(), "<html>\n EXCEPTION HANDLING \n" + stars + "\n" + trace.what() +
                            "\nProcessFile()\nLocation: Extension<9>\n" + stars + "\n");

  // Without location reporting the suffixes vanish.
  wa::SetShowLocation(false);
  wa::ExceptionTrace plain(cause, "ctx", "Render", 42);
  EXPECT_STREQ(plain.what(), "Could not open template (*.tpl) file./x.tpl\n\nctx\n");
}

}  // namespace
