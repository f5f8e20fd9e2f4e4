// Firmware rows of the software-version table: the built-in component templates, the rows made
// at the first scan and their versions from the ROM's firmware variable.
#include <cstdio>
#include <cstring>
#include <string>

#include "hostagent/swver.h"
#include "hostagent/swversteps.h"
#include "hostagent/vrom.h"
#include "runtime/framework.h"
#include "runtime/log.h"

namespace hostagent {

namespace {

constexpr const char *FIRMWARE_VARIABLE = "VLHUV";
// Serves both as the text of a missing version and as the prefix that starts_unknown looks for.
constexpr const char *NO_VERSION = "0.0";
constexpr int32_t STATUS_UNKNOWN = 1, STATUS_KNOWN = 2;

struct Component {
  const char *name;
  const char *description;
};

// The firmware rows, in the order they are made.
constexpr Component COMPONENTS[] = {
    {"CONFIG", "Veltra System Configuration Utility"},
    {"SYSTEMBIOSUP", "Veltra System BIOSUP Utility"},
    {"DIAGS", "Veltra Diagnostics Utility"},
    {"DISKDR", "Veltra Drive Array Diagnostic Utility"},
};
constexpr int COMPONENT_COUNT = sizeof COMPONENTS / sizeof COMPONENTS[0];

// Where a component's major version, minor version and revision letter lie in the variable.
struct VersionBytes {
  const char *name;
  int major, minor, letter;
};

// Searched by name, so the order need not follow COMPONENTS. OPTIONBIOSUP can be looked up here
// but has no entry in COMPONENTS, so swver_firmware_rows makes no row for it.
constexpr VersionBytes VERSION_BYTES[] = {
    {"CONFIG", 3, 4, 5},    {"DIAGS", 9, 10, 11},         {"SYSTEMBIOSUP", 15, 16, 17},
    {"DISKDR", 21, 22, 23}, {"OPTIONBIOSUP", 33, 34, 35},
};
// 35 is the highest offset in the table above; a larger one needs this check raised with it.
static_assert(35 < FIRMWARE_VARIABLE_SIZE);

struct Templates {
  SwverValues values[COMPONENT_COUNT];
  // Clearing the whole area first leaves index, date, location and the spare bytes zero, as
  // nothing below sets them.
  Templates() {
    std::memset(values, 0, sizeof values);
    for (int i = 0; i < COMPONENT_COUNT; ++i) {
      SwverValues &v = values[i];
      v.status.set(STATUS_UNKNOWN);
      v.type.set(SWVER_TYPE_FIRMWARE);
      swver_put_text(v.name, sizeof v.name, COMPONENTS[i].name, sizeof v.name - 1);
      swver_put_text(v.description, sizeof v.description, COMPONENTS[i].description,
                     sizeof v.description - 1);
      swver_put_text(v.version, sizeof v.version, NO_VERSION, sizeof v.version - 1);
      swver_put_text(v.version_binary, sizeof v.version_binary, NO_VERSION,
                     sizeof v.version_binary - 1);
    }
  }
};

// Built once, on first use, and kept until the process ends, so the pointers that
// firmware_template hands out stay valid.
const Templates &templates() {
  static const Templates t;
  return t;
}

// The minor number is printed without leading zeros, so the prefix fits only major 0 with minor 0:
// "0.5" and "10.0" both count as known.
bool starts_unknown(const std::string &version) { return version.rfind(NO_VERSION, 0) == 0; }

}  // namespace

const SwverValues *firmware_template(const char *name) {
  for (int i = 0; i < COMPONENT_COUNT; ++i) {
    if (std::strcmp(COMPONENTS[i].name, name) == 0) return &templates().values[i];
  }
  return nullptr;
}

std::string firmware_version_text(const unsigned char *variable, const char *component) {
  for (const VersionBytes &b : VERSION_BYTES) {
    if (std::strcmp(b.name, component) != 0) continue;
    char text[16];
    // For CONFIG, bytes 3 to 5 holding 2, 10 and 'B' give "2.10B", and a zero third byte gives
    // "2.10". The longest number pair, "255.255", fits the buffer.
    std::snprintf(text, sizeof text, "%d.%d", variable[b.major], variable[b.minor]);
    std::string version = text;
    if (!starts_unknown(version) && variable[b.letter] != 0) version += char(variable[b.letter]);
    return version;
  }
  return NO_VERSION;
}

int swver_firmware_rows() {
  // One row of whatever type is enough to skip this step, which is why the scan runs it before the
  // steps that add other rows.
  if (swver_entries() != nullptr) return 0;
  for (int i = 0; i < COMPONENT_COUNT; ++i) {
    const char *name = COMPONENTS[i].name;
    SwverEntry *e = swver_create(name);
    if (e == nullptr) {
      rt::agentlog_printf("%s: Can't %s object: %s  (PEER3023)\n", rt::agent_program_name(),
                          "do_init", name);
      return -1;
    }
    e->seen = true;
    auto *v = reinterpret_cast<SwverValues *>(rt::obj_values(e->object));
    rt::le_i32 index = v->index;  // creation's Index stays
    *v = templates().values[i];
    v->index = index;
    // swver_create wrote the object before the template was copied in, so it has to be written
    // again.
    if (rt::log_data(e->object) != 0) {
      rt::agentlog_printf("%s: Can't %s object: %s  (PEER3023)\n", rt::agent_program_name(),
                          "do_init", name);
      return -1;
    }
  }
  return 0;
}

int swver_firmware_versions() {
  unsigned char variable[FIRMWARE_VARIABLE_SIZE];
  int length = sizeof variable;
  // A failed read does not fail the scan: the rows keep their last version text, their status
  // becomes unknown, and the buffer is not looked at.
  const bool read = read_rom_variable(FIRMWARE_VARIABLE, variable, &length) == 0;

  rt::queue_node *list = swver_entries();
  rt::queue_node *cursor = list;
  while (void *p = rt::queue_get(list, &cursor, rt::QUEUE_GET_NEXT)) {
    auto *e = static_cast<SwverEntry *>(p);
    auto *v = reinterpret_cast<SwverValues *>(rt::obj_values(e->object));
    if (v->type.get() != SWVER_TYPE_FIRMWARE) continue;
    // Marked before the comparison below, so that a row with nothing new still survives sweep().
    e->seen = true;
    // Changes are made to a copy, so that they can be compared with the stored values before
    // anything is written.
    SwverValues next = *v;
    if (!read) {
      next.status.set(STATUS_UNKNOWN);
    } else {
      std::string name(next.name, strnlen(next.name, sizeof next.name));
      std::string version = firmware_version_text(variable, name.c_str());
      swver_put_text(next.version, sizeof next.version, version.c_str(), sizeof next.version - 1);
      next.status.set(starts_unknown(version) ? STATUS_UNKNOWN : STATUS_KNOWN);
    }
    // Comparing bytes works because SwverValues has no padding and swver_put_text clears the tail
    // of each text. An unchanged row thus costs no file write at a poll.
    if (std::memcmp(&next, v, sizeof next) == 0) continue;
    *v = next;
    if (rt::log_data(e->object) != 0) {
      rt::agentlog_printf("%s: Can't %s object: %s  (PEER3023)\n", rt::agent_program_name(),
                          "update OS swver", e->name.c_str());
      return -1;
    }
  }
  return 0;
}

}  // namespace hostagent
