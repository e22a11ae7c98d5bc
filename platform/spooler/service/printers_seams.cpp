// Until the printer side lands: no printers.
#include "spooler/service/spooler_state.h"

namespace vnx2::spooler {

bool printer_facts(const std::u16string&, PrinterFacts&) { return false; }
void printer_jobs_finished(const std::u16string&) {}

}  // namespace vnx2::spooler
