// The management board's trap channel: every trap that reaches a trap sink also goes to the
// board as a trap record, through the board device or a channel of the channel driver.
//
// Main thread only. Nothing stays open between traps; the last board state and the "open
// failed" warning are remembered for the life of the process.
#pragma once

#include <chrono>
#include <cstdint>

#include "peer/boardchan.h"

struct snmp_pdu;

namespace peer {

// Result of open_board.
enum board_state : int {
  BOARD_STATE_NONE = 0,     // no channel; the board device (if open) reported no type 1 or 3
  BOARD_STATE_TYPE1 = 3,    // a board of type 1 and no channel could be opened
  BOARD_STATE_DEVICE = 4,   // a board of type 3, served through the board device
  BOARD_STATE_CHANNEL = 5,  // a channel is open
};

inline constexpr uint8_t BOARD_TYPE_1 = 1;
inline constexpr uint8_t BOARD_TYPE_3 = 3;
inline constexpr uint32_t BOARD_CHANNEL_COUNT = 10;
inline constexpr uint32_t BOARD_CHANNEL_SIZE = 4096;
inline constexpr uint32_t BOARD_RECV_TIMEOUT = 50000;  // driver unit (microseconds)
// How long the board road waits for the board's answer in all.
inline constexpr std::chrono::milliseconds BOARD_ANSWER_LIMIT{5000};

// Opens the board device (its descriptor in *board_fd, -1 when it would not open), asks the
// board's type and, unless the device serves the board itself, opens a channel (*channel, or
// null). The state.
board_state open_board(ci_channel **channel, int *board_fd);

// Asks the board its type into reply (BOARD_QUERY_REPLY_SIZE bytes), trying again while the
// device is busy, at most 5 times. The last ioctl result (0 on success).
int board_query(int board_fd, unsigned char *reply);

// The last state open_board returned.
int ci_get_state();

// The board road of one trap: builds the record from the trap request, sends it and checks the
// answer, waiting at most `limit` for it. Every failure is logged; nothing is returned because
// the SNMP trap goes on whatever happens here.
void board_send_trap(int32_t trap_id, const snmp_pdu *request,
                     std::chrono::milliseconds limit = BOARD_ANSWER_LIMIT);

// Forgets that the "open failed" warning was logged (tests).
void board_forget_warning();

}  // namespace peer
