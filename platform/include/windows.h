// The platform's windows.h: the Win32 interface the package is written
// against. Types and names are Windows'; the contents are this project's.
#pragma once

#include "windef.h"
#include "winnt.h"
#include "winerror.h"
#include "winbase.h"
#include "winnls.h"
#include "winreg.h"
#include "winver.h"
#include "winuser.h"
#include "winsvc.h"
#include "wingdi.h"
