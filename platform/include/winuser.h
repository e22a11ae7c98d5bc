// User services: strings and character functions, resources, windows and
// messages, dialogs and the standard controls.
#pragma once

#include "windef.h"
#include "winnt.h"

#include "winuser/string.h"
#include "winuser/resource.h"
#include "winuser/drawing.h"
#include "winuser/window.h"
#include "winuser/messages.h"
#include "winuser/dialog.h"
#include "winuser/controls.h"
#include "winuser/icons.h"
#include "winuser/message_box.h"
