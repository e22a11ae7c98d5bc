// Records carried inside the spooler's messages, as plain structs with a
// visit() for the codec: printers' (drivers, forms, ports, monitors, data)
// and jobs'.
#pragma once

#include "spooler/protocol/records_jobs.h"
#include "spooler/protocol/records_printers.h"
