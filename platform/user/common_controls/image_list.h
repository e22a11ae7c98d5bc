// Image lists: equal-sized images kept as 32-bit pixels with a transparency
// mask, drawn into any device context through DIBs.
#pragma once

#include <commctrl.h>

#include <cstdint>
#include <vector>

// The handle's type names this class, so HIMAGELIST is a pointer to it.
struct _IMAGELIST {
public:
    _IMAGELIST(int cx, int cy, UINT flags, int grow);
    ~_IMAGELIST();
    _IMAGELIST(const _IMAGELIST&) = delete;
    _IMAGELIST& operator=(const _IMAGELIST&) = delete;

    // Pixels are DIB order 0x00RRGGBB; a mask byte of 1 means transparent.
    struct Image {
        std::vector<uint32_t> pixels;
        std::vector<uint8_t> mask;
    };

    int width() const { return cx_; }
    int height() const { return cy_; }
    UINT flags() const { return flags_; }
    int grow() const { return grow_; }
    bool masked() const { return (flags_ & ILC_MASK) != 0; }
    int count() const { return static_cast<int>(images_.size()); }
    bool valid_index(int i) const { return i >= 0 && i < count(); }

    Image blank() const;
    const Image& image(int i) const { return images_[static_cast<size_t>(i)]; }
    int append(std::vector<Image> images);
    void replace(int i, Image image) { images_[static_cast<size_t>(i)] = std::move(image); }
    void remove(int i);
    void clear() { images_.clear(); }
    void resize(size_t count);
    void set_size(int cx, int cy);

    COLORREF background = CLR_NONE;
    int overlays[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

    // Bitmaps of the whole strip for ImageList_GetImageInfo, owned by the list.
    HBITMAP strip_image = nullptr;
    HBITMAP strip_mask = nullptr;

private:
    int cx_;
    int cy_;
    UINT flags_;
    int grow_;
    std::vector<Image> images_;
};

namespace vnx2::user::common_controls {

// Every image list call holds this lock: lists are shared between threads
// and a handle must not die while a call uses it.
class ImageListLock {
public:
    ImageListLock();
    ~ImageListLock();
    ImageListLock(const ImageListLock&) = delete;
    ImageListLock& operator=(const ImageListLock&) = delete;

    // The list behind a handle, or null (last error ERROR_INVALID_HANDLE)
    // when the handle is not a live image list.
    _IMAGELIST* find(HIMAGELIST handle) const;
};

}  // namespace vnx2::user::common_controls
