// The print spooler's client functions (winspool).
#pragma once

#include "windef.h"
#include "winnt.h"

#include "winspool/printers.h"
#include "winspool/jobs.h"
