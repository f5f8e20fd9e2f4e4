// Traps of the agents: a MAIL_TRAP becomes a mail of its text to every "trapemail" command of
// the agents configuration file, one SNMPv1 trap per trap sink of snmpd.conf, and, with the
// first sink whose session opened, a trap record for the management board.
//
// Everything here runs on the peer's main thread, inside the mail loop: the alarm queue (built
// at start-up) and the trap caches (filled at the first trap that finds them) belong to it.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "runtime/agentmsg.h"
#include "runtime/queue.h"

struct snmp_session;

namespace peer {

inline constexpr char ALARM_MAIL = ':';  // the one kind of alarm entry: mail the trap text
inline constexpr int ALARM_COMMAND_SIZE = 512;

struct alarm_entry {
  char kind;
  char *command;  // points at text
  char text[ALARM_COMMAND_SIZE];
};

// The entries in file order.
rt::queue_node *&alarm_queue();
// Empties the alarm queue (stop, tests).
void free_alarm_queue();

// parse_agents_conf on the file; always 0.
int read_agents_conf(const char *file);
// Takes every "trapemail" line of the file into the alarm queue. 0, or -1 when the file cannot
// be opened.
int parse_agents_conf(const char *file);
// Appends an entry of that kind with a copy of the command. 0, or -1 (logged).
int add_alarm_entry(char kind, const char *command);

// The MAIL_TRAP whose body lies MAIL_HEADER_SIZE bytes into a received mail of length bytes:
// its text to the mail commands, then do_snmp_trap. A malformed mail is dropped (logged, -1).
// The result of do_snmp_trap.
int handle_trap_mail(const unsigned char *body, int length);
// Mails text to every command of the alarm queue in order. 0, or -1 at the first command that
// fails (the later ones get nothing).
int send_trapemail(const char *text);
// One SNMPv1 trap per trap sink, and the board record with the first sink. 0 or -1 (logged);
// a failure at one sink ends the trap for the later ones.
int do_snmp_trap(const rt::TrapMail &trap);

// A version-1 session to host (a port in it wins over 162) with that community, or null
// (logged). The caller closes it with snmp_close.
snmp_session *snmp_open_trap_session(const char *host, const char *community);
// The IPv4 address of a dotted text or a host name. 0 or -1 (logged).
int parse_address(const char *text, in_addr *address);

// Forgets every trap cache (tests).
void trap_forget_caches();

}  // namespace peer
