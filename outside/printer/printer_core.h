// The virtual printer's protocol core: a printer state machine that takes
// the engine's byte stream (commands and page records), answers every
// command as the printer rules say, keeps paper sources, page counters and
// fault states, and decodes each printed sheet into a raster. No transport:
// the port side (in-process table or the printer process) feeds it bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "job_stream.h"
#include "printer_rules.h"
#include "gdi/raster/surface.h"

namespace vnx2::printer {

enum class Fault { PaperOut, Jam, CoverOpen, NoCartridge, Service, Busy, Mismatch, PowerOff, Cable };

// Fault names of `vnx2 printer fault` ("paper-out", "jam", ...).
std::optional<Fault> fault_from_name(const std::string& name);
const char* fault_name(Fault fault);

struct Paper {
    uint8_t engine_code = 0;  // 0: empty
    uint16_t width = 0;       // dots at 300 dpi
    uint16_t length = 0;
};

// Paper by name ("A4", "Letter", ...; case-insensitive); empty when unknown.
std::optional<Paper> paper_from_name(const std::string& name);

struct PrinterOptions {
    uint32_t port_type = 1;
    uint32_t pages_per_minute = 0;  // 0: at once
    std::string device_id = "MFG:Orvel;MDL:QUILLON JVQ-4170;CLS:PRINTER;DES:Orvel QUILLON JVQ-4170;";
    // Status replies that report REPLY_NO_BAND after each band record and
    // REPLY_NO_CONTROL after each page end.
    uint32_t flow_hold_replies = 0;
    // Break the counter rule: report every counter as it stands.
    bool violate_counter_rule = false;
    // Pages received and not yet delivered that fill the printer's memory
    // (0: no limit).
    uint32_t pages_held = 0;
};

struct PrintedSheet {
    uint32_t number = 0;  // the job's page copy number
    PageSetupRecord setup{};
    raster::OwnedSurface image{1, 1, 1};  // Width x Length, 1 = black (palette white, black)
    bool complete = false;                // every row of the band data decoded
    std::string error;                    // why not
};

struct LogEntry {
    enum Kind { Command, Record, Control, Session, Violation };
    uint64_t time = 0;
    uint32_t session = 0;
    Kind kind = Command;
    uint32_t code = 0;    // command or record word, control id
    uint32_t length = 0;  // packet bytes
    std::string note;
};

struct Counters {
    uint16_t start = 0, done = 0, receive = 0, print = 0;
};

class PrinterCore {
public:
    explicit PrinterCore(PrinterOptions options = {});

    // ---- The port side ----
    // StartDocPort: false (cable pulled) leaves the printer untouched.
    bool start_session();
    void end_session();
    // Takes bytes of the stream; returns how many (0 when the cable is out).
    size_t write(const uint8_t* bytes, size_t length);
    // Reply bytes not yet read, up to `length`.
    size_t read(uint8_t* out, size_t length);
    size_t pending_reply_bytes() const;
    // Control 7: drop a half-received packet and the unread replies.
    void reset_port();
    // Control 17; empty while powered off or unplugged.
    std::vector<uint8_t> device_id_bytes() const;
    // Controls 0x404 (one band data packet) and 0x405 (channel block).
    bool band_control(const uint8_t* packet, size_t length);
    bool channel_control(const uint8_t* block, size_t length);
    // Controls 0x40B / 0x40C.
    bool adapter_channel(bool open);
    // Controls 0x406 / 0x407: the 40-byte mode block.
    void read_mode(uint8_t block[40]) const;
    bool write_mode(const uint8_t block[40]);

    // ---- The operator's side ----
    void set_fault(Fault fault, bool on);
    void clear_faults();
    bool has_fault(Fault fault) const;
    void set_paper(uint32_t source, const Paper& paper);  // source 1..8; engine_code 0 = empty
    Paper paper(uint32_t source) const;
    // The next replies to `command` are refusals with these codes, in turn.
    void inject_refusals(uint16_t command, std::vector<uint8_t> codes);
    // The next reply to `command` carries `extra` bytes more than its size.
    void inject_long_reply(uint16_t command, uint16_t extra);
    void set_speed(uint32_t pages_per_minute);
    // The printer's clock in ms (the printer process or a test moves it).
    void advance(uint64_t milliseconds);
    uint64_t now() const;
    // On an adapter port: another computer's job (its job information
    // reply as given, bad lengths included); std::nullopt ends it.
    void set_foreign_job(std::optional<std::vector<uint8_t>> job_info_reply);

    // ---- Observation ----
    std::vector<LogEntry> log() const;
    std::vector<uint16_t> command_words() const;  // commands and records in order
    std::vector<std::string> violations() const;
    Counters counters() const;  // as the next status would report them
    uint32_t sheets_printed() const;
    // Receives each printed sheet (called with the printer's lock held),
    // to keep: four megabytes of a 600-dpi sheet are not copied.
    std::function<void(PrintedSheet&&)> on_sheet;
    // Called when the engine closes its session, before the reply (with the
    // printer's lock held): whoever keeps the sheets has them all by then.
    std::function<void()> on_session_end;
    // Sheets kept when no on_sheet is given.
    std::vector<PrintedSheet> take_sheets();
    std::string status_text() const;

private:
    struct Page {
        uint32_t number = 0;
        PageSetupRecord setup{};
        std::vector<uint8_t> code;  // band payloads joined
        bool page_wait_seen = false;
        bool duplicate = false;
        bool imaged = false;
        uint64_t received_at = 0;
    };

    void feed(const uint8_t* bytes, size_t length);
    void packet(const uint8_t* p, uint16_t length);
    void command(const uint8_t* p, uint16_t length);
    void record(const uint8_t* p, uint16_t length);
    void reply(uint16_t command, uint8_t status, uint8_t detail, const uint8_t* data, size_t size);
    void refuse(uint16_t command, uint8_t code);
    BasicStatusReply basic_status(bool step);
    uint8_t status_byte() const;
    uint8_t engine_flags() const;
    uint16_t condition() const;
    uint8_t paper_mask() const;
    bool stopped() const;
    bool waiting_for_paper() const;
    bool memory_full() const;
    void progress();
    void deliver(Page& page);
    void drop_in_flight();
    void power_on();
    void violation(const std::string& what);
    void log_entry(LogEntry::Kind kind, uint32_t code, uint32_t length, std::string note = {});

    mutable std::mutex mutex_;
    PrinterOptions options_;
    uint64_t now_ = 0;
    uint32_t session_number_ = 0;
    bool port_open_ = false;
    bool engine_session_ = false;
    bool job_open_ = false;
    bool channel_open_ = false;
    bool channel_announced_ = false;
    std::map<Fault, bool> faults_;
    Paper sources_[PRINTER_SOURCE_COUNT];
    uint8_t error_flags_ = 0;
    bool mismatch_detail_ = false;
    bool cleaning_ = false;
    uint64_t cleaning_until_ = 0;
    uint32_t mode_ = rules::kPortModeDefault;
    std::vector<uint8_t> in_;
    std::vector<uint8_t> out_;
    size_t out_read_ = 0;
    Counters actual_, visible_;
    BasicStatusReply last_full_{};
    uint8_t last_status_byte_ = 0;
    uint32_t band_hold_ = 0, control_hold_ = 0;
    std::optional<Page> open_page_;
    std::vector<Page> in_flight_;
    uint32_t delivered_through_ = 0;
    uint64_t engine_free_at_ = 0;
    uint32_t sheets_ = 0;
    std::vector<PrintedSheet> kept_;
    std::map<uint16_t, std::vector<uint8_t>> refusals_;
    std::map<uint16_t, uint16_t> long_replies_;
    std::optional<std::vector<uint8_t>> foreign_job_;
    std::vector<LogEntry> log_;
    std::vector<std::string> violations_;
};

// Decodes a page's band code into a sheet of the setup's Width x Length,
// rows placed at its offsets (as `vnx2 decode-job` draws them).
PrintedSheet decode_sheet(const PageSetupRecord& setup, const uint8_t* code, size_t length);

// Writes `sheet` as `folder`/page-NNNN.png (NNNN = `index`); false on error.
bool write_sheet_png(const PrintedSheet& sheet, const std::string& folder, uint32_t index);

}  // namespace vnx2::printer
