// Kernel services: errors, handles, synchronisation, threads, processes,
// memory, files, modules and resources, time and system information.
#pragma once

#include "windef.h"
#include "winnt.h"
#include "winerror.h"

#include "winbase/handles.h"
#include "winbase/sync.h"
#include "winbase/process.h"
#include "winbase/memory.h"
#include "winbase/mapping.h"
#include "winbase/file.h"
#include "winbase/profile.h"
#include "winbase/module.h"
#include "winbase/time.h"
#include "winbase/system.h"
