// Until the job side lands: no jobs.
#include "spooler/service/spooler_state.h"

namespace vnx2::spooler {

size_t queued_jobs(const std::u16string&) { return 0; }
void purge_jobs(const std::u16string&) {}
bool monitor_printer_data(const std::u16string&, const std::u16string&, std::vector<uint8_t>&, DWORD&) { return false; }

}  // namespace vnx2::spooler
