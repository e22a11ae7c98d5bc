// The WriteLog request of the machine server, as the kernel sends it.
#include "user/dialogs/machine_log.h"

#include "machine/client/connection.h"

namespace vnx2::user {

void write_machine_log(const char* log, const std::u16string& line)
{
    protocol::WriteLog::Args args;
    args.log = log;
    args.text = line;
    machine::call<protocol::WriteLog>(args);
}

}  // namespace vnx2::user
