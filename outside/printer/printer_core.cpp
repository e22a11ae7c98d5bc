// The virtual printer's protocol core.
#include "printer_core.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "band_code.h"
#include "gdi/raster/png.h"

namespace vnx2::printer {

namespace {

// Reads a little-endian 16-bit word byte by byte, so p needs no alignment: the bytes 34 12 give
// 0x1234. The caller must have checked that two bytes are there.
uint16_t word_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The longest result, "0x" with eight digits and the closing zero, takes 11 of the 16 characters.
std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// The table below serves three ends: names to faults, faults to names, and the list that
// clear_faults() and status_text() walk. A fault missing from it would be neither cleared nor
// shown there.
struct NamedFault {
    const char* name;
    Fault fault;
};
constexpr NamedFault kFaults[] = {
    {"paper-out", Fault::PaperOut}, {"jam", Fault::Jam},         {"cover-open", Fault::CoverOpen},
    {"no-cartridge", Fault::NoCartridge}, {"service", Fault::Service}, {"busy", Fault::Busy},
    {"mismatch", Fault::Mismatch},  {"power-off", Fault::PowerOff}, {"cable", Fault::Cable},
};

// The sizes follow from the paper's measures: A4 is 210 mm wide, and 210 / 25.4 * 300 gives 2480
// dots.
struct NamedPaper {
    const char* name;
    Paper paper;
};
// Engine paper codes with the paper's size in dots at 300 dpi.
constexpr NamedPaper kPapers[] = {
    {"Letter", {13, 2550, 3300}},    {"Executive", {10, 2175, 3150}}, {"A4", {2, 2480, 3508}},
    {"A5", {3, 1748, 2480}},         {"B5", {7, 2150, 3035}},         {"Env10", {22, 1237, 2850}},
    {"DL", {24, 1299, 2598}},        {"C5", {21, 1913, 2704}},        {"Monarch", {23, 1162, 2250}},
    {"PostCard", {14, 1181, 1748}},  {"Index", {64, 900, 1500}},      {"Youkei4", {26, 1240, 2775}},
    {"Youkei2", {28, 1347, 1913}},   {"User", {19, 2480, 3508}},
};

}  // namespace

// Letter case does not matter. An unknown name gives nullopt, which the caller must check before
// using the value.
std::optional<Fault> fault_from_name(const std::string& name)
{
    for (const auto& f : kFaults)
        if (strcasecmp(f.name, name.c_str()) == 0) return f.fault;
    return std::nullopt;
}

const char* fault_name(Fault fault)
{
    for (const auto& f : kFaults)
        if (f.fault == fault) return f.name;
    return "?";
}

// Matches like fault_from_name(). The constructor and set_fault() dereference the result for "A4"
// unchecked, so that entry must stay in the table.
std::optional<Paper> paper_from_name(const std::string& name)
{
    for (const auto& p : kPapers)
        if (strcasecmp(p.name, name.c_str()) == 0) return p.paper;
    return std::nullopt;
}

// Loads A4 into source 1 before the power comes on. No lock is taken, since no other thread can
// hold the object yet.
PrinterCore::PrinterCore(PrinterOptions options) : options_(std::move(options))
{
    sources_[0] = *paper_from_name("A4");
    power_on();
}

// Brings the protocol state to its cold start: session, job, buffers, counters and pages go.
// Loaded paper, faults, the log, the sheet count and the clock are left as they are, because a
// power cycle does not change them. After construction the caller holds mutex_.
void PrinterCore::power_on()
{
    engine_session_ = false;
    job_open_ = false;
    channel_open_ = false;
    in_.clear();
    out_.clear();
    out_read_ = 0;
    actual_ = visible_ = Counters{};
    last_full_ = BasicStatusReply{};
    open_page_.reset();
    in_flight_.clear();
    delivered_through_ = 0;
    error_flags_ = 0;
    mismatch_detail_ = false;
    cleaning_ = false;
}

// ---- Logging ----

void PrinterCore::log_entry(LogEntry::Kind kind, uint32_t code, uint32_t length, std::string note)
{
    // Stamps each entry with the simulated time and the current port session. A non-empty note
    // marks a remark rather than a plain packet, and command_words() filters on that.
    log_.push_back(LogEntry{now_, session_number_, kind, code, length, std::move(note)});
}

// A breach of the protocol is recorded, not thrown: it goes to the list for violations() and to
// the log, where its place among the packets shows what led to it. Handling goes on as the caller
// decides.
void PrinterCore::violation(const std::string& what)
{
    violations_.push_back(what);
    log_entry(LogEntry::Violation, 0, 0, what);
}

// ---- State as reported ----

bool PrinterCore::stopped() const
{
    // Looks the fault up with find(), since operator[] would insert an entry and cannot be used in
    // a const method. A fault that was not set yet counts as off.
    auto on = [this](Fault f) {
        auto it = faults_.find(f);
        return it != faults_.end() && it->second;
    };
    // Paper-out and busy are left out on purpose of this test: missing paper is judged per page by
    // waiting_for_paper(), and busy is added by status_byte() and engine_flags(). A paper mismatch
    // stops the engine until its detail is cleared.
    return on(Fault::Jam) || on(Fault::CoverOpen) || on(Fault::NoCartridge) || on(Fault::Service) ||
           on(Fault::PowerOff) || mismatch_detail_;
}

// Looks at the oldest received page alone, as pages leave in order. An empty source 1 therefore
// does not hold up a page that asks for a loaded source 2. A source number outside the range waits
// like an empty one.
bool PrinterCore::waiting_for_paper() const
{
    if (in_flight_.empty()) return false;
    uint8_t source = in_flight_.front().setup.PaperSource;
    return source < 1 || source > PRINTER_SOURCE_COUNT || sources_[source - 1].engine_code == 0;
}

// With pages_held at 0 there is no limit. With 2, the printer reports full once two received pages
// wait and none is open; while a page is open its remaining records are still welcome, or it could
// not be finished.
bool PrinterCore::memory_full() const
{
    return options_.pages_held && !open_page_ && in_flight_.size() >= options_.pages_held;
}

// Public methods such as this one take mutex_ themselves, while the helpers above and below expect
// the caller to hold it. Keep to that split when adding a method.
bool PrinterCore::has_fault(Fault fault) const
{
    std::lock_guard lock(mutex_);
    auto it = faults_.find(fault);
    return it != faults_.end() && it->second;
}

// Source 1 is bit 0x40 and source 2 is bit 0x20, so paper in both gives 0x60. An engine code of 0
// means an empty source.
uint8_t PrinterCore::paper_mask() const
{
    uint8_t mask = 0;
    for (uint32_t s = 1; s < PRINTER_SOURCE_COUNT; ++s)
        if (sources_[s - 1].engine_code) mask |= static_cast<uint8_t>(0x80 >> s);
    return mask;
}

// Collects the detail bits from three places: the fault map, the cleaning timer and the mismatch
// flag. The no-paper bit follows from paper_mask(), so it agrees with the mask sent in the same
// status reply.
uint16_t PrinterCore::condition() const
{
    auto on = [this](Fault f) {
        auto it = faults_.find(f);
        return it != faults_.end() && it->second;
    };
    uint16_t c = 0;
    if (on(Fault::Service)) c |= COND_SERVICE_DETAIL;
    if (cleaning_) c |= COND_CLEANING;
    if (mismatch_detail_) c |= COND_ERROR_DETAIL;
    if (on(Fault::Jam)) c |= COND_JAM;
    if (paper_mask() == 0) c |= COND_NO_PAPER;
    if (on(Fault::NoCartridge)) c |= COND_NO_CARTRIDGE;
    if (on(Fault::CoverOpen)) c |= COND_COVER_OPEN;
    return c;
}

uint8_t PrinterCore::engine_flags() const
{
    uint8_t f = 0;
    auto it = faults_.find(Fault::Busy);
    if (it != faults_.end() && it->second) f |= ENGINE_BUSY;
    // The print engine works on received pages; a page still coming in
    // does not move it, and stopped by a fault or waiting for paper it
    // stands still.
    if (!in_flight_.empty() && !waiting_for_paper() && !stopped()) f |= ENGINE_WORKING;
    return f;
}

// Builds the status byte afresh for each reply. A foreign job keeps the adapter from looking idle
// on port type 3 alone, and opening the adapter channel ends that. The band and control holds are
// counted down by the status commands, not here, so asking for the byte changes nothing.
uint8_t PrinterCore::status_byte() const
{
    uint8_t s = 0;
    bool foreign = options_.port_type == 3 && foreign_job_ && !channel_open_;
    if (!foreign) s |= rules::kStatusAdapterIdle;
    if (!job_open_) s |= rules::kStatusNoJob;
    auto busy = faults_.find(Fault::Busy);
    if (stopped() || waiting_for_paper() || (busy != faults_.end() && busy->second)) s |= rules::kStatusStopped;
    if (band_hold_) s |= REPLY_NO_BAND;
    if (control_hold_ || memory_full()) s |= REPLY_NO_CONTROL;
    return s;
}

// Fills the whole status structure. With step set, the counters the host sees also move towards
// the real ones; CHECKSTATUS passes false, as it must find changes without consuming them.
BasicStatusReply PrinterCore::basic_status(bool step)
{
    BasicStatusReply r{};
    r.Header = EngineReplyHeader{ENGCMD_GETSTATUS, sizeof(BasicStatusReply), status_byte(), 0};
    r.EngineFlags = engine_flags();
    r.ErrorFlags = error_flags_;
    r.PaperMask = paper_mask();
    r.Condition = condition();
    // The host sees progress in single steps: however far the real counter has run ahead, one
    // reply moves the shown one by kCounterStepPerReply. A reply with a REPLY_NOT_ACCEPTED bit
    // moves nothing. Comparing with != instead of < keeps this working when the 16-bit counters
    // wrap from 65535 to 0. The option violate_counter_rule shows the real value at once.
    if (step && !(r.Header.StatusByte & REPLY_NOT_ACCEPTED)) {
        auto move = [this](uint16_t& shown, uint16_t actual) {
            if (options_.violate_counter_rule) shown = actual;
            else if (shown != actual) shown = static_cast<uint16_t>(shown + rules::kCounterStepPerReply);
        };
        move(visible_.start, actual_.start);
        move(visible_.done, actual_.done);
        move(visible_.receive, actual_.receive);
        move(visible_.print, actual_.print);
    }
    r.StartCounter = visible_.start;
    r.DoneCounter = visible_.done;
    r.ReceiveCounter = visible_.receive;
    r.PrintCounter = visible_.print;
    return r;
}

// ---- Page progress ----

void PrinterCore::drop_in_flight()
{
    in_flight_.clear();
    open_page_.reset();
}

// Moves the engine up to now_. It is called whenever time, paper, faults or pages change and
// before each command is answered, so it must be cheap to repeat: nothing happens twice, because
// the imaged flag and the removal from the queue record what is done.
void PrinterCore::progress()
{
    // Comes before the stop test, so that a cleaning run ends on time even while a fault holds the
    // engine.
    if (cleaning_ && now_ >= cleaning_until_) cleaning_ = false;
    if (stopped()) return;
    // At 20 pages a minute the interval is 3000 ms. Two pages received at time 0 are imaged at
    // 1500 and 4500 and delivered at 3000 and 6000. A speed of 0 gives interval 0, so a page is
    // delivered as soon as it is received.
    uint64_t interval = options_.pages_per_minute ? 60000 / options_.pages_per_minute : 0;
    while (!in_flight_.empty()) {
        Page& page = in_flight_.front();
        // The engine takes one page at a time: imaging in the first half of
        // its interval, delivery at the end.
        uint64_t start = std::max(page.received_at, engine_free_at_);
        // The flag keeps the done counter from rising again when a later call finds the same page
        // still in front, for instance while it waits for paper.
        if (!page.imaged) {
            if (now_ < start + interval / 2) return;
            page.imaged = true;
            ++actual_.done;
        }
        // Paper is checked after imaging: a page without paper counts as done but not as printed,
        // and it blocks the pages behind it.
        uint8_t source = page.setup.PaperSource;
        if (source < 1 || source > PRINTER_SOURCE_COUNT || sources_[source - 1].engine_code == 0) return;
        if (now_ < start + interval) return;
        // The engine is free from the scheduled end, not from now_. One large advance() thus
        // delivers as many pages as their schedule allows instead of one per call.
        engine_free_at_ = start + interval;
        deliver(page);
        // Comes after deliver(), since page refers to this very element.
        in_flight_.erase(in_flight_.begin());
    }
}

// The print counter rises for a duplicate too, so that the host sees its resent page finish, but
// no second sheet comes out. For example, with delivered_through_ at 6, page 5 is merely counted
// and logged, while page 7 is decoded and handed on.
void PrinterCore::deliver(Page& page)
{
    ++actual_.print;
    if (page.duplicate || page.number <= delivered_through_) {
        log_entry(LogEntry::Record, PAGEREC_END, 0, "page " + std::to_string(page.number) + " already delivered");
        return;
    }
    delivered_through_ = page.number;
    ++sheets_;
    PrintedSheet sheet = decode_sheet(page.setup, page.code.data(), page.code.size());
    sheet.number = page.number;
    // A sheet without band code ("@B" alone) is an aborted sheet: blank.
    if (!sheet.complete && page.code.size() > 2)
        violation("sheet " + std::to_string(page.number) + ": " + sheet.error);
    // The callback runs with mutex_ held and gets ownership of the sheet, so it must not wait for
    // a thread that needs this object. Without a callback the sheets gather in kept_ until
    // take_sheets() fetches them.
    if (on_sheet) on_sheet(std::move(sheet));
    else kept_.push_back(std::move(sheet));
}

// ---- The port side ----

bool PrinterCore::start_session()
{
    // A pulled cable refuses the session before any state changes. Otherwise both buffers are
    // emptied, so half a packet or an unread reply from the last session cannot shift the framing
    // of this one. The engine session and the job are not touched.
    std::lock_guard lock(mutex_);
    if (faults_[Fault::Cable]) return false;
    ++session_number_;
    port_open_ = true;
    channel_announced_ = false;
    // Each session starts in step.
    in_.clear();
    out_.clear();
    out_read_ = 0;
    log_entry(LogEntry::Session, 1, 0, "StartDocPort");
    return true;
}

// Closes the port side alone. A job or engine session opened by commands stays open, and received
// pages go on printing as time advances.
void PrinterCore::end_session()
{
    std::lock_guard lock(mutex_);
    port_open_ = false;
    log_entry(LogEntry::Session, 0, 0, "EndDocPort");
}

// Bytes go from here through feed() to packet(), which hands each one to command() or record();
// replies land in out_ for read(). The whole length is reported as taken even if the last packet
// is incomplete, as feed() keeps the rest.
size_t PrinterCore::write(const uint8_t* bytes, size_t length)
{
    std::lock_guard lock(mutex_);
    if (faults_[Fault::Cable]) return 0;
    if (faults_[Fault::PowerOff]) return length;  // taken by the cable, heard by nobody
    feed(bytes, length);
    return length;
}

// Does not block: it gives what is there, 0 if nothing is. out_read_ marks how far the replies
// were read, so a short read leaves the rest in place, and the buffer is emptied once the mark
// reaches its end.
size_t PrinterCore::read(uint8_t* out, size_t length)
{
    std::lock_guard lock(mutex_);
    size_t n = std::min(length, out_.size() - out_read_);
    if (n) memcpy(out, out_.data() + out_read_, n);
    out_read_ += n;
    if (out_read_ == out_.size()) {
        out_.clear();
        out_read_ = 0;
    }
    return n;
}

size_t PrinterCore::pending_reply_bytes() const
{
    std::lock_guard lock(mutex_);
    return out_.size() - out_read_;
}

// Drops partial input and unread replies so that both directions start at a packet border again.
// Session, job, counters and pages survive a port reset.
void PrinterCore::reset_port()
{
    std::lock_guard lock(mutex_);
    in_.clear();
    out_.clear();
    out_read_ = 0;
    log_entry(LogEntry::Control, 7, 0, "reset");
}

// With the cable out or the power off there is no answer, hence an empty result. Port types 4 to 6
// get the id as plain bytes; the others get each character followed by a zero byte, so "AB"
// becomes 41 00 42 00.
std::vector<uint8_t> PrinterCore::device_id_bytes() const
{
    std::lock_guard lock(mutex_);
    auto cable = faults_.find(Fault::Cable);
    auto power = faults_.find(Fault::PowerOff);
    if ((cable != faults_.end() && cable->second) || (power != faults_.end() && power->second)) return {};
    std::vector<uint8_t> out;
    if (options_.port_type >= 4 && options_.port_type <= 6) {
        out.assign(options_.device_id.begin(), options_.device_id.end());
    } else {
        for (char c : options_.device_id) {
            out.push_back(static_cast<uint8_t>(c));
            out.push_back(0);
        }
    }
    return out;
}

// Takes a band packet through a port control instead of the stream, so it bypasses in_ and must be
// whole. Sending it before channel_control() in a session is noted as a violation, yet the packet
// is still handled.
bool PrinterCore::band_control(const uint8_t* packet, size_t length)
{
    std::lock_guard lock(mutex_);
    log_entry(LogEntry::Control, 0x404, static_cast<uint32_t>(length));
    if (faults_[Fault::Cable]) return false;
    if (!channel_announced_) violation("control 0x404 before control 0x405 in this session");
    // The packet's own length word must equal length, which also bounds length to 65535 and keeps
    // the narrowing below exact. The test for 4 bytes comes first, because the two words are read
    // after it.
    if (length < 4 || word_at(packet + 2) != length || !IsBandDataCode(word_at(packet))) {
        violation("control 0x404 without one band data packet");
        return false;
    }
    // A printer without power still lets the control succeed, as write() does, but the data is
    // lost.
    if (!faults_[Fault::PowerOff]) record(packet, static_cast<uint16_t>(length));
    return true;
}

// Accepts one exact block and sets the flag that band_control() looks for. start_session() clears
// the flag, so each port session has to announce the channel anew.
bool PrinterCore::channel_control(const uint8_t* block, size_t length)
{
    std::lock_guard lock(mutex_);
    log_entry(LogEntry::Control, 0x405, static_cast<uint32_t>(length));
    static const uint8_t expected[8] = {4, 0, 0, 0, 0x43, 0, 0, 0};
    if (length != 8 || memcmp(block, expected, 8) != 0) {
        violation("control 0x405 with another block");
        return false;
    }
    channel_announced_ = true;
    return true;
}

// The open state matters to status_byte(), where it lets the adapter count as idle despite a
// foreign job.
bool PrinterCore::adapter_channel(bool open)
{
    std::lock_guard lock(mutex_);
    log_entry(LogEntry::Control, open ? 0x40B : 0x40C, 0);
    if (faults_[Fault::Cable] || faults_[Fault::PowerOff]) return false;
    channel_open_ = open;
    return true;
}

// Lays the block out as write_mode() expects it: the supported bits at offset 8, the current mode
// at offset 16, zeros elsewhere. A block read here can be altered at offset 16 and written back.
void PrinterCore::read_mode(uint8_t block[40]) const
{
    std::lock_guard lock(mutex_);
    memset(block, 0, 40);
    uint32_t attribute = rules::kPortModeAttribute;
    memcpy(block + 8, &attribute, 4);
    memcpy(block + 16, &mode_, 4);
}

// Refuses a mode with no bit set or with a bit outside kPortModeAttribute and then keeps the old
// mode. The other bytes of the block are ignored.
bool PrinterCore::write_mode(const uint8_t block[40])
{
    std::lock_guard lock(mutex_);
    uint32_t mode;
    memcpy(&mode, block + 16, 4);
    if (mode == 0 || (mode & ~rules::kPortModeAttribute)) return false;
    mode_ = mode;
    return true;
}

// ---- The stream ----

void PrinterCore::feed(const uint8_t* bytes, size_t length)
{
    // New bytes join what the last call left over, so a packet may be split at any byte between
    // writes. The handlers get pointers into in_ and therefore must not change it while the loop
    // runs.
    in_.insert(in_.end(), bytes, bytes + length);
    size_t at = 0;
    while (in_.size() - at >= 2) {
        uint16_t code = word_at(in_.data() + at);
        // A zero word between packets is padding. It is skipped before the length is looked at,
        // since it has none.
        if (code == 0) {
            at += 2;
            continue;
        }
        if (in_.size() - at < 4) break;
        uint16_t len = word_at(in_.data() + at + 2);
        // The length includes the four header bytes, so a smaller one is impossible, and a length
        // of 0 would keep the loop on the same spot forever. The next packet's start is unknown
        // then, so all the buffered input is discarded.
        if (len < 4) {
            violation("packet " + hex(code) + " of length " + std::to_string(len));
            at = in_.size();
            break;
        }
        // The rest of this packet has not come yet; it stays in in_ for the next call.
        if (in_.size() - at < len) break;
        packet(in_.data() + at, len);
        at += len;
    }
    // Removes the handled packets in one go, which saves moving the remaining bytes after each of
    // them.
    in_.erase(in_.begin(), in_.begin() + static_cast<ptrdiff_t>(at));
}

void PrinterCore::packet(const uint8_t* p, uint16_t length)
{
    uint16_t code = word_at(p);
    if (code == PAGEREC_SETUP || code == PAGEREC_START || code == PAGEREC_END || IsBandDataCode(code))
        record(p, length);
    else
        command(p, length);
}

// Appends one reply whose length word counts header, data and any injected filler. With the 6-byte
// header, 2 data bytes and 10 extra bytes the word says 18. The injection is erased on use, so it
// lengthens one reply.
void PrinterCore::reply(uint16_t command, uint8_t status, uint8_t detail, const uint8_t* data, size_t size)
{
    uint16_t extra = 0;
    if (auto it = long_replies_.find(command); it != long_replies_.end()) {
        extra = it->second;
        long_replies_.erase(it);
    }
    size_t total = sizeof(EngineReplyHeader) + size + extra;
    EngineReplyHeader h{command, static_cast<WORD>(total), status, detail};
    const auto* hb = reinterpret_cast<const uint8_t*>(&h);
    out_.insert(out_.end(), hb, hb + sizeof(h));
    if (size) out_.insert(out_.end(), data, data + size);
    out_.insert(out_.end(), extra, 0xEE);
}

void PrinterCore::refuse(uint16_t command, uint8_t code) { reply(command, code, 0, nullptr, 0); }

// Answers one command. progress() runs first so that the reply describes the printer at this
// moment and not at the last change.
void PrinterCore::command(const uint8_t* p, uint16_t length)
{
    uint16_t cmd = word_at(p);
    log_entry(LogEntry::Command, cmd, length);
    progress();
    // Injected refusals are used up in order, one per command, ahead of the command's own checks.
    // A refused command leaves the printer's state alone; a refused GETSTATUS does not step the
    // counters either.
    if (auto it = refusals_.find(cmd); it != refusals_.end() && !it->second.empty()) {
        uint8_t code = it->second.front();
        it->second.erase(it->second.begin());
        refuse(cmd, code);
        return;
    }
    // True means that the refusal has been sent and the case must end. guard_ok() below works the
    // other way round: there, false means that it has been refused.
    auto needs_session = [&]() {
        if (engine_session_) return false;
        refuse(cmd, REFUSE_NO_SESSION);
        return true;
    };
    // Guarded commands are 12 bytes long: header, guard word at offset 4, argument at offset 8.
    // The length is tested before the copy, as a packet may consist of its header alone.
    auto guard_ok = [&]() {
        DWORD guard = 0;
        if (length >= 8) memcpy(&guard, p + 4, 4);
        if (length == 12 && guard == ENGCMD_GUARD_WORD) return true;
        violation("command " + hex(cmd) + " without the guard word");
        refuse(cmd, rules::kRefuseBadGuard);
        return false;
    };
    auto ok = [&]() { reply(cmd, status_byte(), 0, nullptr, 0); };

    switch (cmd) {
    case ENGCMD_GETSTATUS: {
        // The status byte is taken before the holds are counted down, so a hold of 2 shows in
        // exactly two replies. The saved copies are what CHECKSTATUS compares with and what
        // record() judges the host by.
        BasicStatusReply s = basic_status(true);
        last_full_ = s;
        last_status_byte_ = s.Header.StatusByte;
        if (band_hold_) --band_hold_;
        if (control_hold_) --control_hold_;
        // The first 6 bytes are skipped because reply() writes the header itself, with the length
        // that fits any injected filler.
        reply(cmd, s.Header.StatusByte, 0, reinterpret_cast<const uint8_t*>(&s) + 6, sizeof(s) - 6);
        break;
    }
    case ENGCMD_CHECKSTATUS: {
        BasicStatusReply s = basic_status(false);
        // Counters not yet caught up count as news as well. The comparison alone would miss them,
        // since without a step the shown values have not moved.
        bool pending = actual_.start != visible_.start || actual_.done != visible_.done ||
                       actual_.receive != visible_.receive || actual_.print != visible_.print;
        bool changed = pending || memcmp(reinterpret_cast<const uint8_t*>(&s) + 6,
                                         reinterpret_cast<const uint8_t*>(&last_full_) + 6, sizeof(s) - 6) != 0;
        last_status_byte_ = s.Header.StatusByte;
        if (band_hold_) --band_hold_;
        if (control_hold_) --control_hold_;
        reply(cmd, s.Header.StatusByte, changed ? CHECK_FULL_STATUS : 0, nullptr, 0);
        break;
    }
    case ENGCMD_GETSOURCES: {
        // An empty source still sends its number, with no flags and no size. The entries past the
        // second stay zero, but the reply keeps its full size.
        SourceEntry entries[PRINTER_SOURCE_COUNT]{};
        for (uint32_t s = 0; s < 2; ++s) {
            entries[s].SourceNumber = static_cast<BYTE>(s + 1);
            if (sources_[s].engine_code) {
                entries[s].SourceFlags = SOURCE_LOADED | SOURCE_PRESENT;
                entries[s].EnginePaperCode = sources_[s].engine_code;
                entries[s].PaperWidth = sources_[s].width;
                entries[s].PaperLength = sources_[s].length;
            }
        }
        reply(cmd, status_byte(), 0, reinterpret_cast<const uint8_t*>(entries), sizeof(entries));
        break;
    }
    case ENGCMD_GETDEVICEID: {
        size_t n = std::min<size_t>(options_.device_id.size(), 256);
        reply(cmd, status_byte(), 0, reinterpret_cast<const uint8_t*>(options_.device_id.data()), n);
        break;
    }
    case ENGCMD_GETENGINEINFO: {
        static const uint8_t info[14] = {'V', 'P', 'R', 'N', 1, 0, 0, 0, 0x11, 0, 0, 0, 0, 0};
        reply(cmd, status_byte(), 0, info, sizeof(info));
        break;
    }
    case ENGCMD_OPENSESSION:
        if (faults_[Fault::Busy]) {
            refuse(cmd, REFUSE_BUSY);
            break;
        }
        // A session is one job run of the host: page numbers start again.
        engine_session_ = true;
        // Within a session this mark survives STARTJOB, which is how pages that are sent again
        // after a trouble are recognized as already printed.
        delivered_through_ = 0;
        ok();
        break;
    case ENGCMD_CLOSESESSION:
        // Received pages stay queued and still print. The callback runs under mutex_, like
        // on_sheet.
        engine_session_ = false;
        job_open_ = false;
        if (on_session_end) on_session_end();
        ok();
        break;
    case ENGCMD_GETERRORDETAIL: {
        uint8_t detail[2] = {0, static_cast<uint8_t>(mismatch_detail_ ? DETAIL_PAPER_MISMATCH : 0)};
        if (faults_[Fault::Service]) detail[1] |= 0x08;
        reply(cmd, status_byte(), 0, detail, sizeof(detail));
        break;
    }
    case ENGCMD_GETSERVICEDETAIL: {
        uint16_t word = faults_[Fault::Service] ? SERVICE_FUSER : 0;
        reply(cmd, status_byte(), 0, reinterpret_cast<const uint8_t*>(&word), sizeof(word));
        break;
    }
    case ENGCMD_GETJOBINFO:
        // The foreign reply goes out byte for byte, header included, so it has to be a complete
        // reply. One too short for a header is passed over in favour of the empty answer.
        if (foreign_job_ && foreign_job_->size() >= sizeof(EngineReplyHeader)) {
            out_.insert(out_.end(), foreign_job_->begin(), foreign_job_->end());
        } else {
            uint8_t empty[REPLY_SIZE_JOB_INFO_MIN - 6]{};
            reply(cmd, status_byte(), 0, empty, sizeof(empty));
        }
        break;
    case ENGCMD_CLEARERROR:
        error_flags_ &= static_cast<uint8_t>(~ERROR_CLEAR_MASK);
        ok();
        break;
    case ENGCMD_CLEARDETAIL:
        // A mismatch stops the engine and so clears ENGINE_WORKING itself, which lets this command
        // through in the very case it is for. Afterwards the held pages move on at the next
        // progress().
        if (engine_flags() & ENGINE_WORKING) {
            refuse(cmd, REFUSE_RETRY);
            break;
        }
        mismatch_detail_ = false;
        faults_[Fault::Mismatch] = false;
        ok();
        break;
    case ENGCMD_STARTJOB:
        if (needs_session()) break;
        // A new job starts without the pages of the last one, printed or not. The host is expected
        // to send again what it still needs, numbered by STARTPAGES.
        drop_in_flight();
        job_open_ = true;
        ok();
        break;
    case ENGCMD_STARTPAGES:
        if (needs_session() || !guard_ok()) break;
        {
            // The next page gets first + 1. With first at 4 and pages delivered through 6, the
            // pages 5 and 6 are duplicates and 7 is the first new sheet. Shown and real counters
            // are set together, so no steps are left over.
            uint16_t first = word_at(p + 8);
            actual_ = visible_ = Counters{first, first, first, first};
            // Counters of the last full status follow, so CHECKSTATUS does
            // not report the reset as news by itself.
            last_full_.StartCounter = last_full_.DoneCounter = first;
            last_full_.ReceiveCounter = last_full_.PrintCounter = first;
        }
        ok();
        break;
    case ENGCMD_STOPJOB:
        job_open_ = false;
        // Drops the page still coming in; pages that have been received completely are printed all
        // the same.
        open_page_.reset();
        ok();
        break;
    case ENGCMD_PAGEWAIT:
        if (needs_session()) break;
        // Remembered for the end record, which demands it when the page's setup asks for a wait.
        if (open_page_) open_page_->page_wait_seen = true;
        ok();
        break;
    case ENGCMD_CLEANING:
        if (needs_session() || !guard_ok()) break;
        if (!sources_[0].engine_code) {
            refuse(cmd, REFUSE_RETRY);
            break;
        }
        cleaning_ = true;
        // In milliseconds of the simulated clock: progress() ends the cleaning once now_ has moved
        // 5000 on.
        cleaning_until_ = now_ + 5000;
        ok();
        break;
    case ENGCMD_SETJOBINFO:
        if (length < sizeof(SetJobInfoPacket)) {
            refuse(cmd, 0x81);
            break;
        }
        ok();
        break;
    default:
        violation("unknown command " + hex(cmd));
        refuse(cmd, 0x81);
        break;
    }
}

// Builds a page from its records: setup opens it, start numbers it, band data fills it and end
// queues it. Both the stream and band_control() come through here.
void PrinterCore::record(const uint8_t* p, uint16_t length)
{
    uint16_t code = word_at(p);
    log_entry(LogEntry::Record, code, length);
    bool band = IsBandDataCode(code);
    // Judged by the last status the host has read, not by the present state, because the host
    // cannot know of a hold it has not been told about. The record is still processed.
    if (band && (last_status_byte_ & REPLY_NO_BAND)) violation("band data while the printer takes none");
    if (!band && (last_status_byte_ & REPLY_NO_CONTROL)) violation("page record while the printer takes none");
    // The second entry carries a note, so command_words() lists the dropped record once.
    if (!job_open_ || !engine_session_) {
        log_entry(LogEntry::Record, code, length, "dropped: no job");
        return;
    }
    if (code == PAGEREC_SETUP) {
        if (length < sizeof(PageSetupRecord)) {
            violation("page setup of " + std::to_string(length) + " bytes");
            return;
        }
        if (open_page_) violation("page setup inside a page");
        Page page;
        memcpy(&page.setup, p, sizeof(PageSetupRecord));
        // A second setup replaces an unfinished page, whose data is lost. It has had no effect on
        // the receive counter, which rises at the end record.
        open_page_ = std::move(page);
        return;
    }
    if (!open_page_) {
        violation("page record " + hex(code) + " outside a page");
        return;
    }
    Page& page = *open_page_;
    if (code == PAGEREC_START) {
        // The number comes from the counter and not from the record, so it depends on the last
        // STARTPAGES.
        page.number = ++actual_.start;
        page.duplicate = page.number <= delivered_through_;
        uint8_t source = page.setup.PaperSource;
        const Paper* loaded = (source >= 1 && source <= PRINTER_SOURCE_COUNT) ? &sources_[source - 1] : nullptr;
        // The top bit of the page's paper code is masked off before comparing: 0x8D counts as 13,
        // which does not match A4 with code 2. An empty source is no mismatch but a wait for
        // paper, and a duplicate cannot cause one as it yields no sheet.
        if (loaded && loaded->engine_code && (page.setup.EnginePaperCode & 0x7F) != loaded->engine_code &&
            !(page.setup.PageFlags & rules::kPageSetupPrintOnLoaded) && !page.duplicate)
            mismatch_detail_ = true;
        return;
    }
    if (band) {
        // Strips the 4-byte packet header, so the code of all the page's bands forms one
        // continuous run for decode_sheet().
        page.code.insert(page.code.end(), p + 4, p + length);
        band_hold_ = options_.flow_hold_replies;
        return;
    }
    if (code == PAGEREC_END) {
        if (page.setup.PageWait == 1 && !page.page_wait_seen) violation("page end without PAGEWAIT");
        ++actual_.receive;
        page.received_at = now_;
        in_flight_.push_back(std::move(page));
        // Moving out of an optional leaves it engaged, so it needs the reset. memory_full() counts
        // on an open page meaning one still being received.
        open_page_.reset();
        control_hold_ = options_.flow_hold_replies;
        // At speed 0 the page is printed right here, before the record returns.
        progress();
        return;
    }
    violation("unknown page record " + hex(code));
}

// ---- The operator's side ----

void PrinterCore::set_fault(Fault fault, bool on)
{
    std::lock_guard lock(mutex_);
    bool was = faults_[fault];
    faults_[fault] = on;
    // Paper-out is acted out by emptying source 1. Clearing it loads A4 if the source is still
    // empty, so paper put in by set_paper() meanwhile is kept.
    if (fault == Fault::PaperOut) {
        if (on) sources_[0].engine_code = 0;
        else if (!sources_[0].engine_code) sources_[0] = *paper_from_name("A4");
    }
    if (fault == Fault::Mismatch) mismatch_detail_ = on;
    if (fault == Fault::Service) error_flags_ = on ? (error_flags_ | ERROR_SERVICE_CALL) : (error_flags_ & ~ERROR_SERVICE_CALL);
    // A jam or an open cover loses the sheet in the paper path.
    if (on && (fault == Fault::Jam || fault == Fault::CoverOpen) && !in_flight_.empty()) {
        in_flight_.clear();
        open_page_.reset();
    }
    // With the cable out a page half received can never be finished.
    if (on && fault == Fault::Cable) open_page_.reset();
    // Restarts on the change from off to on alone. Without the test of the old value,
    // clear_faults() would wipe a running job by clearing a fault that was not set.
    if (fault == Fault::PowerOff && was && !on) power_on();
    log_entry(LogEntry::Control, 0, 0, std::string(on ? "fault " : "clear ") + fault_name(fault));
    progress();
}

// Holds no lock of its own, since set_fault() takes it for each fault. Another thread can
// therefore see some faults cleared and others still on.
void PrinterCore::clear_faults()
{
    for (const auto& f : kFaults) set_fault(f.fault, false);
}

// Loading a source can release a page that waits for it, hence the progress(). A Paper with engine
// code 0 empties the source, and a number out of range is ignored.
void PrinterCore::set_paper(uint32_t source, const Paper& paper)
{
    std::lock_guard lock(mutex_);
    if (source < 1 || source > PRINTER_SOURCE_COUNT) return;
    sources_[source - 1] = paper;
    progress();
}

Paper PrinterCore::paper(uint32_t source) const
{
    std::lock_guard lock(mutex_);
    return source >= 1 && source <= PRINTER_SOURCE_COUNT ? sources_[source - 1] : Paper{};
}

// Replaces any codes still waiting for this command; an empty list ends the refusals.
void PrinterCore::inject_refusals(uint16_t command, std::vector<uint8_t> codes)
{
    std::lock_guard lock(mutex_);
    refusals_[command] = std::move(codes);
}

void PrinterCore::inject_long_reply(uint16_t command, uint16_t extra)
{
    std::lock_guard lock(mutex_);
    long_replies_[command] = extra;
}

// Takes effect at the next progress(), also for the page already in the engine, as the interval is
// worked out afresh there.
void PrinterCore::set_speed(uint32_t pages_per_minute)
{
    std::lock_guard lock(mutex_);
    options_.pages_per_minute = pages_per_minute;
}

// The clock is simulated: pages and cleaning wait on now_, not on real time, so a caller decides
// how fast they run.
void PrinterCore::advance(uint64_t milliseconds)
{
    std::lock_guard lock(mutex_);
    now_ += milliseconds;
    progress();
}

uint64_t PrinterCore::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

// The bytes are the full reply to GETJOBINFO, header included. nullopt means that no other host
// has a job.
void PrinterCore::set_foreign_job(std::optional<std::vector<uint8_t>> job_info_reply)
{
    std::lock_guard lock(mutex_);
    foreign_job_ = std::move(job_info_reply);
}

// ---- Observation ----

std::vector<LogEntry> PrinterCore::log() const
{
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<uint16_t> PrinterCore::command_words() const
{
    std::lock_guard lock(mutex_);
    std::vector<uint16_t> words;
    // Entries with a note are remarks on a packet that was logged before, such as a dropped
    // record; counting them would list the packet twice.
    for (const auto& e : log_)
        if ((e.kind == LogEntry::Command || e.kind == LogEntry::Record) && e.note.empty())
            words.push_back(static_cast<uint16_t>(e.code));
    return words;
}

std::vector<std::string> PrinterCore::violations() const
{
    std::lock_guard lock(mutex_);
    return violations_;
}

// Gives the real counters, which may be ahead of those the host has been shown.
Counters PrinterCore::counters() const
{
    std::lock_guard lock(mutex_);
    return actual_;
}

uint32_t PrinterCore::sheets_printed() const
{
    std::lock_guard lock(mutex_);
    return sheets_;
}

std::vector<PrintedSheet> PrinterCore::take_sheets()
{
    std::lock_guard lock(mutex_);
    std::vector<PrintedSheet> out = std::move(kept_);
    // A moved-from vector may hold anything, so it is emptied explicitly before new sheets are
    // added.
    kept_.clear();
    return out;
}

std::string PrinterCore::status_text() const
{
    std::lock_guard lock(mutex_);
    std::string s = "state:";
    bool any = false;
    for (const auto& f : kFaults) {
        auto it = faults_.find(f.fault);
        if (it != faults_.end() && it->second) {
            s += std::string(" ") + f.name;
            any = true;
        }
    }
    // A mismatch found by a page start sets the detail flag but no fault, so the loop above does
    // not show it.
    if (mismatch_detail_ && !any) s += " mismatch", any = true;
    if (!any) s += " ready";
    s += "\n";
    for (uint32_t i = 0; i < 2; ++i) {
        s += "source " + std::to_string(i + 1) + ": ";
        const Paper& p = sources_[i];
        if (!p.engine_code) s += "empty\n";
        else {
            const char* name = "?";
            // The name is found by engine code while the size printed is the source's own, so a
            // custom size under a known code shows both.
            for (const auto& n : kPapers)
                if (n.paper.engine_code == p.engine_code) name = n.name;
            s += std::string(name) + " (" + std::to_string(p.width) + " x " + std::to_string(p.length) + ")\n";
        }
    }
    // Six numbers of at most ten digits and 65 characters of text make 125, so the line fits.
    char line[160];
    std::snprintf(line, sizeof line, "counters: started %u received %u done %u printed %u\nsheets: %u\nspeed: %u ppm\n",
                  actual_.start, actual_.receive, actual_.done, actual_.print, sheets_, options_.pages_per_minute);
    s += line;
    s += std::string("session: ") + (engine_session_ ? "open" : "closed") + ", job " + (job_open_ ? "open" : "closed") +
         "\n";
    return s;
}

// ---- Sheets ----

// ORs the first `dots` bits of `bits` into `out` from bit `left` on, eight
// bytes at a time: bit by bit, the placement took half the printer's time.
static void place_row_bits(uint8_t* out, int64_t left, const uint8_t* bits, int64_t dots)
{
    auto load = [](const uint8_t* p) {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return __builtin_bswap64(v);  // the first byte holds the leftmost dots
    };
    auto store = [](uint8_t* p, uint64_t v) {
        v = __builtin_bswap64(v);
        std::memcpy(p, &v, sizeof v);
    };
    // The whole bytes go first, then up to seven dots left over. The caller must clip dots to the
    // row, as no width is known here.
    uint8_t* d = out + (left >> 3);
    const int shift = static_cast<int>(left & 7);
    const int64_t whole = dots >> 3;
    const int rest = static_cast<int>(dots & 7);
    int64_t k = 0;
    if (shift == 0) {
        for (; k + 8 <= whole; k += 8) store(d + k, load(d + k) | load(bits + k));
        for (; k < whole; ++k) d[k] |= bits[k];
    } else if (whole > 0) {
        // Byte k of the row takes the low dots of bits[k - 1] and the high
        // dots of bits[k].
        d[0] |= static_cast<uint8_t>(bits[0] >> shift);
        for (k = 1; k + 8 <= whole; k += 8)
            store(d + k, load(d + k) | (load(bits + k) >> shift) | (uint64_t{bits[k - 1]} << (64 - shift)));
        // Finishes the bytes that do not fill a block of eight; k carries on from the loop above.
        for (; k < whole; ++k) d[k] |= static_cast<uint8_t>((bits[k - 1] << (8 - shift)) | (bits[k] >> shift));
        d[whole] |= static_cast<uint8_t>(bits[whole - 1] << (8 - shift));
    }
    if (rest) {
        // Masks off the bits behind the last wanted dot: 3 dots left give the mask E0. With a
        // shift of 6 these need 9 bits, so one dot goes to the next byte, which is otherwise left
        // alone as it may lie past the row.
        auto last = static_cast<uint8_t>(bits[whole] & (0xFF00 >> rest));
        d[whole] |= static_cast<uint8_t>(last >> shift);
        if (shift + rest > 8) d[whole + 1] |= static_cast<uint8_t>(last << (8 - shift));
    }
}

// Decodes a page's band code into a one-bit image of the paper size in the setup. A failure still
// returns a sheet: the rows decoded so far are in the image, complete is false and error tells
// why.
PrintedSheet decode_sheet(const PageSetupRecord& setup, const uint8_t* code, size_t length)
{
    PrintedSheet sheet;
    sheet.setup = setup;
    // A size of 0 is raised to 1, so the surface has at least one dot.
    int32_t width = std::max<int32_t>(setup.Width, 1), height = std::max<int32_t>(setup.Length, 1);
    sheet.image = raster::OwnedSurface(width, height, 1, 0);
    raster::Surface& surface = sheet.image.surface();
    surface.palette = {0xFFFFFF, 0x000000};
    if (setup.BytesPerLine == 0 || setup.Lines == 0) {
        sheet.error = "no raster";
        return sheet;
    }
    struct Placement {
        raster::Surface* surface;
        const PageSetupRecord* setup;
    } place{&surface, &setup};
    // The decoder gets a pointer into this buffer, so the buffer must live and keep its size until
    // decoding has ended.
    std::vector<uint8_t> row(setup.BytesPerLine);
    BandDecoder decoder{};
    BandDecoderInit(
        &decoder, row.data(), setup.BytesPerLine, 0, setup.Lines,
        [](void* context, uint32_t index, const uint8_t* bytes, uint32_t bytesPerLine) {
            auto* p = static_cast<Placement*>(context);
            // Rows below the sheet are accepted and dropped, so an offset that pushes the raster
            // off the paper clips the picture but is no decoding error. The dots are cut at the
            // right edge in the same way.
            int64_t y = static_cast<int64_t>(p->setup->TopOffset) + index;
            if (y >= p->surface->height) return true;
            int64_t left = p->setup->LeftOffset;
            int64_t dots = std::min<int64_t>(static_cast<int64_t>(bytesPerLine) * 8, p->surface->width - left);
            if (dots > 0) place_row_bits(p->surface->row(static_cast<int32_t>(y)), left, bytes, dots);
            return true;
        },
        &place);
    // Band data records of a sheet start with "@" and the last one of the
    // engine's blocks ends with "B": both are code bytes the decoder reads.
    size_t used = 0;
    BandDecodeStatus status = BandDecoderFeed(&decoder, code, length, &used);
    if (status == BAND_DECODE_DONE) {
        sheet.complete = true;
        return sheet;
    }
    // Having used up all the code without an end is settled by the finish call, which decides
    // whether what came makes a whole sheet.
    if (status == BAND_DECODE_MORE) status = BandDecoderFinish(&decoder);
    sheet.complete = status == BAND_DECODE_DONE;
    if (!sheet.complete)
        sheet.error = std::string(decoder.Error ? decoder.Error : "band data ends early") + " after row " +
                      std::to_string(decoder.RowsDone) + " of " + std::to_string(setup.Lines);
    return sheet;
}

// Index 7 becomes page-0007.png. The folder must exist. If writing fails, the partial file is
// removed and a finished sheet of that name stays as it was.
bool write_sheet_png(const PrintedSheet& sheet, const std::string& folder, uint32_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "page-%04u.png", index);
    // Written beside and renamed: whoever watches the folder never reads
    // half a sheet.
    std::string path = folder + "/" + name, part = path + ".part";
    if (!raster::write_png(sheet.image.surface(), part)) {
        std::remove(part.c_str());
        return false;
    }
    return std::rename(part.c_str(), path.c_str()) == 0;
}

}  // namespace vnx2::printer
