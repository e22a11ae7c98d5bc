// The four entry points of VNX2RDN.DLL over a table of open handles.
#include "render_engine.h"

#include <cstring>
#include <map>
#include <mutex>

#include "band_renderer.h"

namespace {

using vnx2::render::BandRenderer;

// The process's open handles. Calls are serialised: the driver renders one
// band at a time anyway, and a stand-in need not be faster than that.
class HandleTable {
public:
    static HandleTable& instance()
    {
        static HandleTable table;
        return table;
    }

    DWORD open()
    {
        std::lock_guard lock(mutex_);
        do {
            next_ = next_ + 1 ? next_ + 1 : 1;
        } while (renderers_.count(next_));
        renderers_.emplace(next_, std::make_unique<BandRenderer>());
        return next_;
    }

    bool close(DWORD handle)
    {
        std::lock_guard lock(mutex_);
        return renderers_.erase(handle) != 0;
    }

    // Runs f on the handle's renderer under the table's lock; false when unknown.
    template <typename F>
    bool with(DWORD handle, F&& f)
    {
        std::lock_guard lock(mutex_);
        auto it = renderers_.find(handle);
        if (it == renderers_.end()) return false;
        f(*it->second);
        return true;
    }

private:
    std::mutex mutex_;
    std::map<DWORD, std::unique_ptr<BandRenderer>> renderers_;
    DWORD next_ = 0;
};

}  // namespace

extern "C" {

DWORD WINAPI hHREOpen(DWORD mode)
{
    return mode == RENDER_OPEN_MODE ? HandleTable::instance().open() : 0;
}

UINT WINAPI uiHREWrite(DWORD handle, RenderWriteEntry* block, UINT entries)
{
    UINT result = RENDER_BAD_HANDLE;
    HandleTable::instance().with(handle, [&](BandRenderer& r) { result = r.write(block, entries); });
    return result;
}

UINT WINAPI uiHREExecute(DWORD handle, BandBitmap* bitmap, BYTE* output)
{
    RenderOutputArea area{RENDER_BAD_HANDLE, 0, 0, 0};
    HandleTable::instance().with(handle, [&](BandRenderer& r) { area = r.execute(bitmap); });
    if (output) std::memcpy(output, &area, sizeof area);
    return area.Result;
}

UINT WINAPI uiHREClose(DWORD handle)
{
    return HandleTable::instance().close(handle) ? 0u : static_cast<UINT>(RENDER_BAD_HANDLE);
}

}  // extern "C"
