// HMETAFILE handles: a table of this module's own, apart from the GDI object
// table, so that metafile bits never meet drawing objects.
#pragma once

#include "gdi/metafile/wmf_reader.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

namespace vnx2::gdi::wmf {

// A metafile held in memory: its bits (from the METAHEADER on) and the
// records read from them.
struct StoredMetafile {
    std::vector<uint8_t> bits;
    Metafile parsed;  // points into bits
};

// Whether a value is one of the handles this table gives out (live or not),
// for GetObjectType.
bool is_metafile_handle(const void* handle);

// The metafile of a live handle, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<const StoredMetafile> metafile_from_handle(HMETAFILE handle);

// A handle for metafile bytes (a placeable header is taken and kept); null
// with ERROR_INVALID_DATA and the reader's message in *error when the bytes
// are not a well-formed metafile.
HMETAFILE create_metafile_handle(std::span<const uint8_t> data, std::string* error = nullptr);

}  // namespace vnx2::gdi::wmf
