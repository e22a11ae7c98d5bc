// Calls into a driver's hooks and the engine's fall-backs for device
// surfaces, shared by the drawing calls and the Eng callbacks.
#pragma once
#include <winddi.h>
#include "ddi_objects.h"
#include "surfaces.h"

namespace vnx2::gdi::engine {

// Marks a hook as running on a surface on this thread, so that an Eng
// fall-back the driver calls from inside it never calls that hook again.
class HookScope {
public:
    HookScope(const EngineSurface* surface, ULONG index);
    ~HookScope();
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;
    static bool active(const EngineSurface* surface, ULONG index);

private:
    const EngineSurface* surface_;
    ULONG index_;
};

// The hook when the surface takes it and it is not already running.
bool may_call(const EngineSurface& surface, FLONG hook, ULONG index);

// DrvRealizeBrush for a brush object on its device surface.
bool realize_brush_with_driver(BrushObject& brush);

// MIX and ROP4 values.
MIX mix_of(int rop2, bool transparent);
ROP4 rop4_of_mix(MIX mix);

// Fall-backs on a device surface, whose pixels the engine cannot read.
BOOL paint_on_device(EngineSurface& target, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix);
BOOL fill_on_device(EngineSurface& target, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix,
                    FLONG options, bool try_hook);
// A transfer with one ROP3 (both bytes equal) to the driver's hooks.
BOOL blt_on_device(EngineSurface& target, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* rect,
                   POINTL* src_point, BRUSHOBJ* pbo, POINTL* org, ROP4 rop4);

// What the engine could not draw on a device surface is noted, not lost.
void record_unrendered(EngineSurface& target, const char* what);

}  // namespace vnx2::gdi::engine
