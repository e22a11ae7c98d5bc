// One render engine handle: the objects written to it, its pending band
// list, and the interpretation of that list into a band raster.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "gdi/raster/surface.h"
#include "render_engine.h"

namespace vnx2::render {

struct RenderObject {
    uint16_t type = 0;
    bool black = false;                    // solid
    std::optional<raster::OwnedSurface> pattern;  // pattern and solid: 32 x 32, 1 = black
    uint8_t start_bit = 0;                 // bitmap
    uint16_t rows = 0;
    uint16_t width = 0;
    uint32_t bytes_per_row = 0;
    std::vector<uint8_t> bits;
};

struct PendingList {
    uint16_t first_row = 0;
    uint16_t last_row = 0;
    std::vector<uint8_t> data;      // u32 words as bytes
    std::vector<uint8_t> operands;  // big-endian u16 values
    std::vector<uint8_t> opcodes;
};

class BandRenderer {
public:
    // 0 when accepted, else RENDER_BAD_BLOCK or RENDER_BAD_TYPE.
    UINT write(const RenderWriteEntry* entries, UINT count);
    // Draws the pending list; objects and list are dropped afterwards.
    RenderOutputArea execute(BandBitmap* bitmap);

    size_t object_count() const { return objects_.size(); }
    bool has_list() const { return list_.has_value(); }

private:
    std::unordered_map<uint16_t, RenderObject> objects_;
    std::optional<PendingList> list_;
};

}  // namespace vnx2::render
