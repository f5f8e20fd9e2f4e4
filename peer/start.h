// Start-up of the peer manager: initialisation and the registration thread.
#pragma once

namespace peer {

// Log writer, definition table, do_init. 0, or -1 after its log line.
[[nodiscard]] int peer_init(int argc, char **argv);

// umask 022, priority, the single-peer lock, the queue (a stale one removed), signals, working
// directory. 0, or -1 after its log line.
[[nodiscard]] int do_init();

// Body of the registration thread; blocks every signal in itself first.
extern "C" void *snmp_t_main(void *arg);

// Starts snmp_t_main detached with a 16384-byte stack. It is created with every signal blocked,
// so no signal can reach it before it blocks them itself. 0, or -1 after its log line.
[[nodiscard]] int peer_start_snmp_thread();

}  // namespace peer
