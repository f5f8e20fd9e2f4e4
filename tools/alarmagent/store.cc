/*
 * Turns the alarm table into text and back. save_state has list_rows call append_row for each row
 * and then writes the collected text in one go. load_state goes line by line, and a row counts
 * only when both parse_row and add_row accept it. Loading leaves the next index set but makes no
 * blank, which takes a later add_blank.
 */
#include "tools/alarmagent/store.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "hostagent/rootfile.h"
#include "runtime/framework.h"
#include "runtime/log.h"
#include "tools/alarmagent/rows.h"

namespace alarmagent {

namespace {

std::string hex_of(const std::string &text) {
  // Fields are split at white space, so an empty one needs a mark or the fields behind it would
  // shift.
  if (text.empty()) return "-";
  std::string out;
  char two[3];
  // "a b" becomes 612062. unsigned char keeps bytes from 0x80 up from turning negative and
  // printing more than two digits.
  for (unsigned char c : text) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

bool text_of_hex(const std::string &hex, std::size_t room, std::string &out) {
  out.clear();
  if (hex == "-") return true;
  // Leaves a byte for the NUL: an owner with a room of 128 takes at most 254 digits.
  if (hex.size() % 2 != 0 || hex.size() / 2 >= room) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    char *end = nullptr;
    std::string two = hex.substr(i, 2);
    unsigned long c = std::strtoul(two.c_str(), &end, 16);
    if (end != two.c_str() + 2 || c < 0x20 || c > 0x7e) return false;
    out += static_cast<char>(c);
  }
  return true;
}

void append_row(const AlarmRow &r, void *arg) {
  auto *out = static_cast<std::string *>(arg);
  std::ostringstream line;
  line << "row " << r.index << ' ' << r.interval << ' '
       << (r.variable.empty() ? std::string("-") : r.variable) << ' ' << r.sample_type << ' '
       << r.startup_alarm << ' ' << r.rising << ' ' << r.falling << ' ' << r.permanence << ' '
       << hex_of(r.owner) << ' ' << r.status << ' ' << r.severity << ' ' << hex_of(r.description)
       << '\n';
  *out += line.str();
}

// One "row" line's fields behind the word; false when one is missing, out of its type or room.
bool parse_row(std::istringstream &in, AlarmRow &r) {
  std::string variable, owner, description, rest;
  if (!(in >> r.index >> r.interval >> variable >> r.sample_type >> r.startup_alarm >> r.rising >>
        r.falling >> r.permanence >> owner >> r.status >> r.severity >> description) ||
      (in >> rest))
    return false;
  // Status 4 is refused because the blank does not belong in the file.
  if (r.index < 1 || (r.status != ROW_VALID && r.status != ROW_CREATE && r.status != ROW_MODIFY))
    return false;
  r.variable = variable == "-" ? "" : variable;
  return r.variable.size() < VARIABLE_ROOM && text_of_hex(owner, OWNER_ROOM, r.owner) &&
         text_of_hex(description, DESCRIPTION_ROOM, r.description);
}

}  // namespace

bool save_state() {
  std::string text = "next " + std::to_string(next_index()) + "\n";
  list_rows(append_row, &text);
  return hostagent::root_file_save("save_state", STATE_FILE, text.data(), text.size()) == 0;
}

void load_state() {
  std::ifstream file(hostagent::root_file_path(STATE_FILE));
  int32_t next = 1;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    AlarmRow r;
    int32_t n = 0;
    bool ok = false;
    if (word == "next") {
      ok = static_cast<bool>(in >> n) && n >= 1;
      if (ok && n > next) next = n;
    } else if (word == "row") {
      ok = parse_row(in, r) && add_row(r);
      // Moves the index past the row: "next 5" followed by row 7 gives 8. Behind the highest
      // possible index it starts again at 1, and add_blank searches on from there if that is
      // taken.
      if (ok && r.index >= next) next = r.index == INT32_MAX ? 1 : r.index + 1;
    }
    if (!ok)
      rt::agentlog_printf("%s: %s line %d skipped\n", rt::agent_program_name(), STATE_FILE, number);
  }
  set_next_index(next);
}

}  // namespace alarmagent
