// The road of a trap mail: mails first, then one SNMPv1 trap per trap sink.
#include "peer/trap.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peer/board.h"
#include "peer/regname.h"
#include "peer/request.h"
#include "peer/trapvars.h"
#include "runtime/fd.h"
#include "runtime/lib.h"
#include "runtime/log.h"
#include "runtime/mibvalue.h"
#include "runtime/paths.h"
#include "runtime/snmpclient.h"
#include "runtime/snmpconf.h"

namespace peer {

namespace {

constexpr char SYSNAME_OID[] = "1.3.6.1.2.1.1.5.0";
constexpr int SYSNAME_MAX = 127;
// The local master agent is asked once, briefly: a missing snmpd must not hold the mail loop.
constexpr long SYSNAME_TIMEOUT_US = 1000000;
constexpr int SYSNAME_RETRIES = 0;
constexpr char HOSTNAME_FILE[] = "/proc/sys/kernel/hostname";
constexpr int HOSTNAME_MAX = 255;

constexpr char TRAP_FLAGS_OBJECT[] = "host/misc";
constexpr char TRAP_FLAGS_ITEM[] = "vltHoTrapFlags";

constexpr oid ENTERPRISE[] = {1, 3, 6, 1, 4, 1, rt::MAKER_ENTERPRISE};
constexpr oid SYSNAME_VAR[] = {1, 3, 6, 1, 2, 1, 1, 5};
constexpr oid TRAP_FLAGS_VAR[] = {1, 3, 6, 1, 4, 1, rt::MAKER_ENTERPRISE, 11, 2, 11, 1};
constexpr int GENERIC_ENTERPRISE_SPECIFIC = 6;

struct Sink {
  std::string host;
  std::optional<std::string> community;
};

// Filled at the first trap that finds each one and kept for the life of the process.
struct TrapCaches {
  std::optional<std::string> sysname;
  std::optional<int32_t> flags;
  std::optional<std::string> community;
  std::vector<Sink> sinks;
  bool no_sinks_logged = false;
};
TrapCaches caches;

struct PduFree {
  void operator()(netsnmp_pdu *p) const { snmp_free_pdu(p); }
};
using PduPtr = std::unique_ptr<netsnmp_pdu, PduFree>;
struct SessionClose {
  void operator()(netsnmp_session *s) const { snmp_close(s); }
};
using SessionPtr = std::unique_ptr<netsnmp_session, SessionClose>;
struct MemFree {
  void operator()(void *p) const { std::free(p); }
};

// sysName.0 of the local master agent, else the node name, else the host name file's first
// line up to its first '.'.
std::string lookup_sysname() {
  rt::SnmpState &s = rt::snmp_state();
  rt::snmpconf_ensure_read(s);  // the community of snmpd.conf, not the default
  char name[SYSNAME_MAX + 1] = "";
  if (rt::init_snmp_connection(s, nullptr, SYSNAME_TIMEOUT_US, SYSNAME_RETRIES) == 0) {
    int length = sizeof name;
    int errnum = 0;
    if (rt::snmp_get_string(s, SYSNAME_OID, name, &length, &errnum) != 0) name[0] = '\0';
    rt::close_snmp_connection(s);
  }
  if (name[0] != '\0') return name;
  utsname u;
  if (uname(&u) == 0 && u.nodename[0] != '\0')
    return std::string(u.nodename, strnlen(u.nodename, sizeof u.nodename));
  rt::File f(std::fopen(rt::host_path(HOSTNAME_FILE).c_str(), "r"));
  char line[HOSTNAME_MAX + 1] = "";
  if (f && std::fgets(line, sizeof line, f.get()) != nullptr) {
    line[std::strcspn(line, ".\n")] = '\0';
    return line;
  }
  return "";
}

// vltHoTrapFlags from the host agent's host/misc file, when it is an INTEGER there. The file is
// read directly rather than through the answer path, whose item cache belongs to the router
// thread.
std::optional<int32_t> lookup_trap_flags() {
  const std::string path = rt::suite_path(rt::REGISTRY_ROOT) + "/" + TRAP_FLAGS_OBJECT;
  std::unique_ptr<rt::obj_header, MemFree> record(rt::read_obj_file(path.c_str()));
  if (!record) return std::nullopt;
  rt::MibValuePtr v(vlt_mib_get(record.get(), rt::find_item_index(TRAP_FLAGS_ITEM, record.get())));
  if (!v || v->type != rt::MIB_TYPE_INTEGER) return std::nullopt;
  return v->ivalue;
}

void load_sinks() {
  int count = 0;
  char **hosts = nullptr, **communities = nullptr;
  (void)rt::get_trap_sinks(rt::snmp_state(), &count, &hosts, &communities);
  for (int i = 0; i < count; ++i) {
    Sink sink{hosts[i], std::nullopt};
    if (communities[i] != nullptr) sink.community = communities[i];
    caches.sinks.push_back(std::move(sink));
    std::free(hosts[i]);
    std::free(communities[i]);
  }
  std::free(hosts);
  std::free(communities);
}

// The fixed part and the first two variables of one sink's trap request, or null (logged).
PduPtr new_trap_request(const rt::TrapMail &trap, const std::string &sysname, int32_t flags) {
  // net-snmp parses OID values ("o") only once the library is set up, which snmp_sess_init
  // does (the first time) even when no session was opened yet.
  netsnmp_session unused;
  snmp_sess_init(&unused);
  PduPtr pdu(snmp_pdu_create(SNMP_MSG_TRAP));
  if (!pdu) {
    rt::agentlog_printf("do_snmp_trap: snmp_pdu_create call returns NULL.\n");
    return nullptr;
  }
  pdu->enterprise = snmp_duplicate_objid(ENTERPRISE, std::size(ENTERPRISE));
  pdu->enterprise_length = pdu->enterprise != nullptr ? std::size(ENTERPRISE) : 0;
  const in_addr_t address = get_myaddr();
  std::memcpy(pdu->agent_addr, &address, sizeof pdu->agent_addr);
  pdu->trap_type = GENERIC_ENTERPRISE_SPECIFIC;
  pdu->specific_type = trap.trap_id;
  pdu->time = static_cast<u_long>(get_uptime());

  if (snmp_add_var(pdu.get(), SYSNAME_VAR, std::size(SYSNAME_VAR), 's', sysname.c_str()) != 0) {
    rt::agentlog_printf("do_snmp_trap: snmp_add_var call failed on sysName.\n");
    return nullptr;
  }
  char number[16];
  std::snprintf(number, sizeof number, "%d", flags);
  if (snmp_add_var(pdu.get(), TRAP_FLAGS_VAR, std::size(TRAP_FLAGS_VAR), 'i', number) != 0) {
    rt::agentlog_printf("do_snmp_trap: snmp_add_var call failed on vltHoTrapFlags.\n");
    return nullptr;
  }
  return pdu;
}

// The object a trap with item ids names, read once per trap.
struct TrapObject {
  std::unique_ptr<rt::obj_header, MemFree> record;
  uint32_t instance[TRAP_INSTANCE_MAX] = {};
  int instance_count = 0;
};

bool read_trap_object(const rt::TrapMail &trap, TrapObject &object) {
  // The name becomes a path below the registry root: it must be a registry name.
  if (!registry_name_ok(trap.regname, std::strlen(trap.regname))) {
    rt::agentlog_printf("do_snmp_trap: object name of trap %d is not a registry name\n",
                        trap.trap_id);
    return false;
  }
  const std::string path = rt::suite_path(rt::REGISTRY_ROOT) + "/" + trap.regname;
  object.record.reset(rt::read_obj_file(path.c_str()));
  if (!object.record) {
    rt::agentlog_printf("do_snmp_trap: object: %s NOT FOUND!\n", trap.regname);
    return false;
  }
  object.instance_count = trap_instance_numbers(trap.regname, object.instance);
  return true;
}

bool add_items(netsnmp_pdu *pdu, const rt::TrapMail &trap, const TrapObject &object) {
  for (uint32_t i = 0; i < trap.id_count; ++i)
    if (trap_add_item(pdu, object.record.get(), trap.id(i), object.instance, object.instance_count,
                      trap.trap_id) == TrapItem::failed)
      return false;
  return true;
}

}  // namespace

int handle_trap_mail(const unsigned char *body, int length) {
  rt::TrapMail trap{};
  if (length < static_cast<int>(rt::MAIL_HEADER_SIZE) ||
      rt::trap_mail_decode(body - rt::MAIL_HEADER_SIZE, static_cast<size_t>(length), trap) !=
          rt::MailDecode::ok) {
    rt::agentlog_printf("handle_trap_mail: malformed trap mail of %d bytes dropped\n", length);
    return -1;
  }
  // The mails go out first, whatever becomes of the SNMP traps.
  std::unique_ptr<char, MemFree> text(rt::make_mail_text(trap.text));
  if (text) (void)send_trapemail(text.get());
  return do_snmp_trap(trap);
}

int do_snmp_trap(const rt::TrapMail &trap) {
  if (!caches.sysname) {
    std::string name = lookup_sysname();
    if (name.empty()) {
      rt::agentlog_printf("do_snmp_trap: cannot find sysName.0!\n");
      return -1;
    }
    caches.sysname = std::move(name);
  }
  if (!caches.flags) caches.flags = lookup_trap_flags();  // stays empty until found
  const int32_t flags = caches.flags.value_or(0);
  if (!caches.community) {
    std::unique_ptr<char, MemFree> c(rt::get_trap_community(rt::snmp_state()));
    caches.community = c ? c.get() : rt::default_community();
  }
  if (caches.sinks.empty()) load_sinks();
  if (caches.sinks.empty()) {
    if (!caches.no_sinks_logged) {
      caches.no_sinks_logged = true;
      rt::agentlog_printf("No trap destination (host) is defined in snmpd.conf\n");
    }
    return 0;
  }

  TrapObject object;
  bool board_done = false;
  for (const Sink &sink : caches.sinks) {
    PduPtr pdu = new_trap_request(trap, *caches.sysname, flags);
    if (!pdu) return -1;
    if (trap.id_count != 0) {
      if (!object.record && !read_trap_object(trap, object)) return -1;
      if (!add_items(pdu.get(), trap, object)) return -1;
    }
    SessionPtr session(snmp_open_trap_session(sink.host.c_str(),
                                              sink.community.value_or(*caches.community).c_str()));
    if (!session) {
      rt::agentlog_printf("do_snmp_trap: snmp_open_trap_session() call failed.\n");
      return -1;
    }
    if (!board_done) {
      board_done = true;
      board_send_trap(trap.trap_id, pdu.get());
    }
    if (snmp_send(session.get(), pdu.get()) == 0) {
      rt::agentlog_printf("do_snmp_trap: snmp_send() call failed.\n");
      return -1;
    }
    (void)pdu.release();  // the library owns a sent request
  }
  return 0;
}

void trap_forget_caches() {
  caches = TrapCaches{};
  board_forget_warning();
}

}  // namespace peer
