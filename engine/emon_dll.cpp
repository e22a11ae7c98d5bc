// VNX2EMN.DLL: the engine manager as the status manager loads it. Its two
// exports, DllEntryPoint and EMON_Init, live with the engine instances;
// this unit only gives the library its own object.
#include "engine_instance.h"
