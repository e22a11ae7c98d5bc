// What the printer does on its side of the command protocol, where the
// engine's side only implies it. Each rule is decided here once; the
// virtual printer follows these rules and the engine's tests check the
// engine against them. The byte layouts are the engine's
// (engine/printer_protocol.h, engine/port_session.h).
#pragma once

#include <cstdint>

#include "printer_protocol.h"

namespace vnx2::printer::rules {

// Counters. Each of the four page counters of the basic status moves on by
// at most one between two GETSTATUS replies, and not at all in a reply that
// carries REPLY_NOT_ACCEPTED: the printer reports the steps in order even
// when several pages moved on between two polls.
constexpr uint16_t kCounterStepPerReply = 1;

// StartCounter steps when a page's PageStart record is taken, ReceiveCounter
// when its PageEnd arrives, DoneCounter when the page is imaged and
// PrintCounter when the sheet is delivered. All run modulo 65536 and number
// the job's page copies: STARTPAGES sets all four to its FirstPage, so the
// next page brings them to FirstPage + 1.

// Pulling the cable drops a page half received (the host sends it again).
// Powering off loses the job: a sheet delivered but not yet reported to the
// host (the counters step one a reply) is printed again after power-on,
// since neither side can know it.
// STARTJOB begins or restarts the printer's job: every page taken but not
// yet delivered is dropped (the host sends it again from the pages printed).
// A page whose number the printer already delivered in this job is taken and
// counted again but not printed a second time, so no sheet comes out twice
// when a delivery and a restart cross. OPENSESSION starts the numbering
// afresh (the host opens one engine session per job run).

// REPLY_NOT_ACCEPTED is reported from power-on, after STOPJOB and after
// CLOSESESSION, until the next STARTJOB. Page records that arrive then are
// dropped. STOPJOB lets pages already received come out.
constexpr uint8_t kStatusNoJob = REPLY_NOT_ACCEPTED;

// REPLY_NOT_READY is reported while a fault stops the engine (jam, cover
// open, no cartridge, service call), while the next sheet to deliver waits
// for paper from an empty source, or while the printer reports busy.
constexpr uint8_t kStatusStopped = REPLY_NOT_READY;

// REPLY_ADAPTER_IDLE is set in every reply, except on an adapter port (type
// 3) while the adapter prints another computer's job with its job channel
// closed. On other ports it never changes.
constexpr uint8_t kStatusAdapterIdle = REPLY_ADAPTER_IDLE;

// The printer process holds at most kPagesHeld pages received and not yet
// delivered (the one being imaged and the next); while it holds that many,
// REPLY_NO_CONTROL is reported and the next page waits for room.
constexpr uint32_t kPagesHeld = 2;

// Flow control. REPLY_NO_BAND is reported while the band buffer is full and
// REPLY_NO_CONTROL while no page-level record can be taken; a record sent
// while the last status reply carried the bit is logged as a violation and
// still taken. The virtual printer can hold each bit for a number of status
// replies after each band record or page end, for tests of the host's
// waiting.

// CHECKSTATUS sets CHECK_FULL_STATUS in its DetailByte when the full status
// (bytes 6-21) differs from what the last GETSTATUS reply carried, a
// counter step included, so that the host then asks GETSTATUS.

// EngineFlags ENGINE_WORKING is set while any received page is not yet
// delivered; it clears when the last sheet is out, while a fault stops the
// engine and while the next sheet waits for paper. A page still being
// received does not set it: a host that gave up sending a page in its
// middle restarts the job, which drops that page.

// Sessions. OPENSESSION is refused with REFUSE_BUSY while another host uses
// the printer (EngineFlags ENGINE_BUSY). STARTJOB, STARTPAGES, PAGEWAIT and
// CLEANING without an open session are refused with REFUSE_NO_SESSION.
// STOPJOB without a session is taken and does nothing.

// STARTPAGES and CLEANING carry ENGCMD_GUARD_WORD at offset 4; another word
// is refused with this code (a "communication failure" for the host).
constexpr uint8_t kRefuseBadGuard = 0x81;

// CLEARDETAIL while EngineFlags ENGINE_WORKING is refused with
// REFUSE_RETRY; otherwise it clears Condition COND_ERROR_DETAIL. CLEARERROR
// clears ErrorFlags ERROR_CLEAR_MASK.

// PAGEWAIT is taken at any time and is remembered for the page in hand; a
// page end of a page whose setup asks to wait (byte 24) without a PAGEWAIT
// before it is logged as a violation.

// Paper. A page is delivered from its page-setup source (byte 10); while
// that source is empty the page waits. A page whose engine paper code
// differs from the loaded paper's, and whose setup byte 9 bit 0x01 (print on
// the loaded paper) is clear, raises COND_ERROR_DETAIL with error detail
// byte 7 DETAIL_PAPER_MISMATCH and waits until CLEARDETAIL.
constexpr uint8_t kPageSetupPrintOnLoaded = 0x01;

// The byte stream. Zero 16-bit words between packets are skipped. A packet
// whose Length is below 4 loses the framing: the rest of the bytes are
// dropped. StartDocPort and port control 7 drop a half-received packet and
// every reply not yet read, so each session starts in step.

// Port controls. 17 answers the device ID (UTF-16 on port types 1 and 2,
// one byte a character on types 4-6); with the cable out or the printer
// powered off the control fails, as nothing answers. 0x405 must
// carry {4, 0x43, 0, 0, 0} before the first 0x404 of each port session on
// type 2 (else a violation is logged). 0x407 sets CurrentMode only to a mode
// that Attribute allows.
constexpr uint32_t kPortModeAttribute = 0x7;
constexpr uint32_t kPortModeDefault = 0x1;

// Refusals for a command can be injected: each code in turn, once each.

// Speeds: 0 pages a minute prints at once (tests); otherwise a page is
// imaged in half a page interval and delivered in the other half.

}  // namespace vnx2::printer::rules
