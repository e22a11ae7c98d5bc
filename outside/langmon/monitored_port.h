// One printer's port as the language monitor holds it: the port monitor's
// port, the engine instance of the engine manager on it, and the document
// that the spooler is sending. Each job stream is split into the job-start
// record and sheet buffers that drive the engine's function table. Until a
// status manager sits between them the monitor opens the engine itself and
// keeps the latest status record for tools and tests.
#pragma once

#include "collated_sheets.h"
#include "job_stream_splitter.h"

#include "engine_instance.h"

#include <windows.h>
#include <winsplp.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vnx2::langmon {

// Value names of GetPrinterDataFromPort (control id 0) the monitor answers
// itself; any other goes to the port monitor.
constexpr char16_t kGetStatusValue[] = u"GetStatus";      // "GetStatus:<printer>": taken
constexpr char16_t kEnumSourcesValue[] = u"EnumSources";  // the engine's EnumSourcesData
// Tools' values: the latest status record in its flattened form (the
// no-status record before the first), and "JobRequest:<decimal code>", a
// job request handed to the engine.
constexpr char16_t kLastStatusValue[] = u"LastStatus";
constexpr char16_t kJobRequestValue[] = u"JobRequest";

// The latest status record, outliving its port: the engine's notify thread
// may still deliver one while the port closes.
class StatusKeeper {
public:
    void keep(const StatusRecord* record);
    std::vector<uint8_t> latest() const;

private:
    mutable std::mutex mutex_;
    std::vector<uint8_t> flat_;
};

class MonitoredPort : private JobStreamSink {
public:
    // Opens `port` through the port monitor and the engine on it; null with
    // the last error set.
    static MonitoredPort* open(HANDLE portMonitor, LPWSTR port, LPWSTR printer, MONITOR2* portTable);
    ~MonitoredPort();

    BOOL start_doc(LPWSTR printer, DWORD job, DWORD level, LPBYTE docInfo);
    BOOL write(const BYTE* data, DWORD size, LPDWORD written);
    BOOL read(LPBYTE buffer, DWORD size, LPDWORD read);
    BOOL end_doc();
    BOOL printer_data(DWORD control, LPWSTR valueName, LPWSTR in, DWORD inSize, LPWSTR out, DWORD outSize,
                      LPDWORD returned);

private:
    MonitoredPort() = default;

    bool job_start(const uint8_t* record, size_t size) override;
    bool sheet(std::vector<uint8_t>& bytes) override;
    bool job_end() override;

    // Documents printed to a file, and every document of the FILE: port,
    // go to the port monitor unchanged.
    BOOL pass_start(LPWSTR printer, DWORD job, DWORD level, LPBYTE docInfo);

    // Copies: the job-start record's count; uncollated ones are each
    // sheet's repeat count, collated ones send the kept set again at the
    // end of the document.
    bool send_sheet(std::vector<uint8_t>& bytes, DWORD repeat);
    bool send_collated_copies();

    bool begin_engine_document();
    void end_engine_document();
    void cancel_engine_job();
    // Watches the spooler's job while the document runs: a job deleted or
    // restarted there is cancelled in the engine at once, even while a
    // write waits for the printer.
    void watch_job();
    void stop_watcher();
    // Whether the spooler (through the open printer handle `spooler`) still
    // wants the job; yes when it cannot be asked.
    bool job_still_wanted(HANDLE spooler);

    MONITOR2* port_table_ = nullptr;
    HANDLE port_ = nullptr;
    std::u16string port_name_;
    std::u16string printer_;
    const EngineFunctionTable* engine_table_ = nullptr;
    HANDLE engine_ = nullptr;
    uintptr_t status_id_ = 0;
    bool file_port_ = false;          // no engine: the port writes files

    // The document (the spooler's job) in progress.
    std::mutex document_mutex_;
    DWORD job_id_ = 0;
    DWORD doc_level_ = 0;
    std::u16string doc_name_, doc_output_, doc_datatype_;
    std::vector<uint8_t> job_info_;   // JOB_INFO_2W and its strings
    bool passing_ = false;            // the document goes to the port as it is
    std::atomic<bool> engine_document_{false};  // EMON_StartDoc done
    bool job_info_given_ = false;     // EMON_SetJobInfo done for it
    bool job_ended_ = false;          // the job-end record came
    std::atomic<bool> cancelled_{false};
    JobStreamSplitter splitter_;
    DWORD copies_ = 1;
    CollatedSheets collated_;

    HANDLE watch_stop_ = nullptr;
    std::thread watcher_;
};

// The status keeper registered for `id`, or null once its port is gone.
std::shared_ptr<StatusKeeper> status_keeper(uintptr_t id);

}  // namespace vnx2::langmon
