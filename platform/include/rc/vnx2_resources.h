/* The one header a resource script includes for the platform's constants.
   Only #defines: windres preprocesses it as C but cannot parse C code. */
#ifndef VNX2_RC_RESOURCES_H
#define VNX2_RC_RESOURCES_H

#include "vnx2_lang.h"
#include "vnx2_version.h"
#include "vnx2_styles.h"

#endif
