// The tab control's class: registered with the other common controls, and
// by the property sheet, which needs it whether or not the common controls
// were initialised.
#pragma once

// Registers WC_TABCONTROLW as a system class once per process; true when
// the class exists afterwards.
bool vnx2_register_tab_class();
