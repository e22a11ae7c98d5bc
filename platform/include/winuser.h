// User services: strings and character functions, resources; windows and
// messages are added by the user module.
#pragma once

#include "windef.h"
#include "winnt.h"

#include "winuser/string.h"
#include "winuser/resource.h"
#include "winuser/drawing.h"
