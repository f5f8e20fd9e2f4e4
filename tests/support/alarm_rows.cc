/*
 * Holds sample alarm rows and replaces the whole state file with the text it is given.
 */
#include "tests/support/alarm_rows.h"

#include <fstream>

#include "runtime/paths.h"
#include "tests/support/fixtures.h"

namespace sbxtest {

// "61646d696e" is "admin", "726f772031" "row 1".
const char *const ALARM_ROWS_1_3 =
    "next 4\n"
    "row 1 60 1.3.6.1.4.1.94761.11.2.4.1.1.5.1 4 1 80 78 2 61646d696e 5 4 726f772031\n"
    "row 3 60 1.3.6.1.4.1.94761.11.2.4.1.1.5.3 4 1 90 88 2 61646d696e 5 6 -\n";

void write_alarm_state(const std::string &text) {
  const std::string root = rt::suite_path(rt::REGISTRY_ROOT);
  mkdirs(root);
  // The stream is a temporary, so the file is flushed and closed when this statement ends, before
  // an agent started next reads it.
  std::ofstream(root + "/vltmealarms.dat", std::ios::binary | std::ios::trunc) << text;
}

}  // namespace sbxtest
