// GetMetaFileW, SetMetaFileBitsEx, GetMetaFileBitsEx, DeleteMetaFile,
// PlayMetaFile, PlayMetaFileRecord and EnumMetaFile.
#include "gdi/metafile/metafile_handles.h"
#include "gdi/metafile/wmf_player.h"

#include <windows.h>

#include <cstring>
#include <mutex>

namespace vnx2::gdi::wmf {
namespace {

// Handles are small odd values (below 2^31, never a multiple of 4 as kernel
// handles are) carrying a slot and a generation, so that a deleted handle
// does not name the next metafile put in its slot.
constexpr uintptr_t kBase = 0x6E000000;
constexpr uintptr_t kTag = 2;
constexpr uint32_t kSlots = 1u << 16;
constexpr uint32_t kGenerations = 1u << 6;

class HandleTable {
public:
    HMETAFILE insert(std::shared_ptr<const StoredMetafile> metafile)
    {
        std::lock_guard lock(mutex_);
        size_t slot = 0;
        while (slot < entries_.size() && entries_[slot].metafile)
            ++slot;
        if (slot == entries_.size()) {
            if (slot == kSlots)
                return nullptr;
            entries_.emplace_back();
        }
        Entry& e = entries_[slot];
        e.metafile = std::move(metafile);
        return make(uint32_t(slot), e.generation);
    }

    std::shared_ptr<const StoredMetafile> find(HMETAFILE h) const
    {
        std::lock_guard lock(mutex_);
        const Entry* e = entry(h);
        return e ? e->metafile : nullptr;
    }

    bool remove(HMETAFILE h)
    {
        std::lock_guard lock(mutex_);
        Entry* e = const_cast<Entry*>(entry(h));
        if (!e)
            return false;
        e->metafile.reset();
        e->generation = (e->generation + 1) % kGenerations;
        return true;
    }

private:
    struct Entry {
        std::shared_ptr<const StoredMetafile> metafile;
        uint32_t generation = 0;
    };

    static HMETAFILE make(uint32_t slot, uint32_t generation)
    {
        return reinterpret_cast<HMETAFILE>(kBase + (uintptr_t(slot) << 8) + (uintptr_t(generation) << 2) + kTag);
    }

    const Entry* entry(HMETAFILE h) const
    {
        if (!is_metafile_handle(h))
            return nullptr;
        uintptr_t v = reinterpret_cast<uintptr_t>(h) - kBase;
        uint32_t slot = uint32_t(v >> 8), generation = uint32_t((v >> 2) & (kGenerations - 1));
        if (slot >= entries_.size() || !entries_[slot].metafile || entries_[slot].generation != generation)
            return nullptr;
        return &entries_[slot];
    }

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

HandleTable& table()
{
    static HandleTable instance;
    return instance;
}

// The objects of one play: the table the records fill, deleted at the end
// after the context is restored (so that none is still selected).
struct ObjectTable {
    explicit ObjectTable(uint32_t count) : slots(std::max<uint32_t>(count, 1), nullptr) {}
    ~ObjectTable()
    {
        for (HGDIOBJ h : slots)
            if (h)
                DeleteObject(h);
    }
    HANDLETABLE* handles() { return reinterpret_cast<HANDLETABLE*>(slots.data()); }
    std::vector<HGDIOBJ> slots;
};

}  // namespace

bool is_metafile_handle(const void* handle)
{
    uintptr_t v = reinterpret_cast<uintptr_t>(handle);
    return v >= kBase && v < kBase + (uintptr_t(kSlots) << 8) && (v & 3) == kTag;
}

std::shared_ptr<const StoredMetafile> metafile_from_handle(HMETAFILE handle)
{
    auto mf = table().find(handle);
    if (!mf)
        SetLastError(ERROR_INVALID_HANDLE);
    return mf;
}

HMETAFILE create_metafile_handle(std::span<const uint8_t> data, std::string* error)
{
    auto check = parse(data);
    if (!check) {
        if (error)
            *error = check.message;
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto stored = std::make_shared<StoredMetafile>();
    stored->bits.assign(check.metafile->bits.begin(), check.metafile->bits.end());
    auto placeable = check.metafile->placeable;
    // The bits keep the METAHEADER on; read again where they now live.
    auto again = parse(stored->bits);
    stored->parsed = std::move(*again.metafile);
    stored->parsed.placeable = placeable;
    HMETAFILE h = table().insert(std::move(stored));
    if (!h)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return h;
}

}  // namespace vnx2::gdi::wmf

using namespace vnx2::gdi::wmf;

extern "C" {

// A placeable file is accepted as well as a plain one: drawing programs
// write placeable files under the .wmf name, and readers expect them to open.
HMETAFILE WINAPI GetMetaFileW(LPCWSTR lpName)
{
    if (!lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE file = CreateFileW(lpName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    LARGE_INTEGER size{};
    std::vector<uint8_t> data;
    bool ok = GetFileSizeEx(file, &size);
    if (ok && size.QuadPart > (LONGLONG(1) << 30)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        ok = false;
    }
    if (ok) {
        data.resize(size_t(size.QuadPart));
        DWORD read = 0;
        ok = data.empty() || (ReadFile(file, data.data(), DWORD(data.size()), &read, nullptr) && read == data.size());
    }
    CloseHandle(file);
    if (!ok)
        return nullptr;
    return create_metafile_handle(data);
}

HMETAFILE WINAPI SetMetaFileBitsEx(UINT cbBuffer, const BYTE* lpData)
{
    if (!lpData || cbBuffer == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return create_metafile_handle(std::span<const uint8_t>(lpData, cbBuffer));
}

// The bits without a placeable header. A buffer too small for them fails
// with ERROR_INSUFFICIENT_BUFFER and copies nothing.
UINT WINAPI GetMetaFileBitsEx(HMETAFILE hMF, UINT cbBuffer, LPVOID lpData)
{
    auto mf = metafile_from_handle(hMF);
    if (!mf)
        return 0;
    UINT size = UINT(mf->bits.size());
    if (!lpData)
        return size;
    if (cbBuffer < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpData, mf->bits.data(), size);
    return size;
}

BOOL WINAPI DeleteMetaFile(HMETAFILE hmf)
{
    if (!table().remove(hmf)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// The context's state is saved before and restored after, and the objects
// the metafile created are deleted, as Windows does. A record whose call
// fails does not stop the play.
BOOL WINAPI PlayMetaFile(HDC hdc, HMETAFILE hmf)
{
    auto mf = metafile_from_handle(hmf);
    if (!mf)
        return FALSE;
    int level = SaveDC(hdc);
    if (!level)
        return FALSE;
    ObjectTable objects(mf->parsed.header.mtNoObjects);
    {
        Player player(hdc, objects.slots.data(), mf->parsed.header.mtNoObjects, level);
        for (const Record& r : mf->parsed.records)
            player.play(r);
        RestoreDC(hdc, level);
        player.delete_deferred();
    }
    return TRUE;
}

BOOL WINAPI PlayMetaFileRecord(HDC hdc, LPHANDLETABLE lpHandleTable, LPMETARECORD lpMR, UINT noObjs)
{
    if (!lpMR || lpMR->rdSize < 3 || (noObjs && !lpHandleTable) || noObjs > 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Record r;
    r.function = lpMR->rdFunction;
    r.params = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(lpMR) + 6, size_t(lpMR->rdSize) * 2 - 6);
    std::string problem;
    if (check_record(r.function, r.params, noObjs, problem) != Error::None) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (r.function == META_EOF)
        return TRUE;
    HGDIOBJ* slots = lpHandleTable ? lpHandleTable->objectHandle : nullptr;
    Player player(hdc, slots, noObjs);
    return player.play(r) ? TRUE : FALSE;
}

// Every record but META_EOF goes to the callback, with the metafile's object
// table; a callback returning 0 stops the enumeration (the result is FALSE).
BOOL WINAPI EnumMetaFile(HDC hdc, HMETAFILE hmf, MFENUMPROC proc, LPARAM param)
{
    auto mf = metafile_from_handle(hmf);
    if (!mf)
        return FALSE;
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int level = hdc ? SaveDC(hdc) : 0;
    ObjectTable objects(mf->parsed.header.mtNoObjects);
    BOOL complete = TRUE;
    for (const Record& r : mf->parsed.records) {
        auto* record = const_cast<METARECORD*>(r.raw());
        if (!proc(hdc, objects.handles(), record, int(mf->parsed.header.mtNoObjects), param)) {
            complete = FALSE;
            break;
        }
    }
    if (level)
        RestoreDC(hdc, level);
    return complete;
}

}  // extern "C"
