// Plays checked metafile records into a device context as GDI calls, with
// the metafile's object table.
#pragma once

#include "gdi/metafile/wmf_reader.h"

#include <windows.h>

#include <vector>

namespace vnx2::gdi::wmf {

class Player {
public:
    // `table` has `count` slots; created objects go into the first empty one.
    // `base_level` is the SaveDC level taken before playing (0: none), which
    // META_RESTOREDC may not restore past.
    Player(HDC hdc, HGDIOBJ* table, uint32_t count, int base_level = 0)
        : hdc_(hdc), table_(table), count_(count), base_level_(base_level)
    {
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    ~Player();

    // One record; false when its GDI call failed or the record could not be
    // applied (an empty slot, a full table). Unknown records are skipped (true).
    bool play(const Record& record);

    // Objects META_DELETEOBJECT could not delete while they were selected:
    // deleted here, once the caller has restored the context.
    void delete_deferred();

private:
    // Puts an object in the first empty slot; a null object takes the slot
    // as stock object `stock` (-1: an empty region) and the record fails.
    bool create(HGDIOBJ object, int stock);
    HGDIOBJ object(uint16_t index) const { return index < count_ ? table_[index] : nullptr; }
    bool text_out(const Record& r);
    bool ext_text_out(const Record& r);
    // Where a transfer record draws from and to.
    struct Transfer {
        int x, y, w, h, src_x, src_y, src_w, src_h;
    };
    bool blit(const Record& r, bool stretch, bool device_independent);
    // The bitmap of the old transfer records, at parameter `at`.
    bool old_bitmap(const Record& r, size_t at, DWORD rop, const Transfer& t);
    bool stretch_dib(const Record& r);
    bool set_dib_to_device(const Record& r);
    bool create_font(const Record& r);
    bool create_region(const Record& r);
    bool create_dib_brush(const Record& r);
    bool create_palette(const Record& r);
    bool restore_dc(int16_t which);
    UINT text_code_page();
    std::u16string decode_text(const uint8_t* bytes, size_t length);

    HDC hdc_;
    HGDIOBJ* table_;
    uint32_t count_;
    int base_level_;
    int depth_ = 0;  // SaveDC levels the metafile itself took
    std::vector<HGDIOBJ> deferred_;
};

}  // namespace vnx2::gdi::wmf
