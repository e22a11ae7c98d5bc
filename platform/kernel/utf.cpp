/*
 * Counts characters before the terminating zero; null counts as empty.
 */
#include "kernel/utf.h"

namespace vnx2::kernel {

size_t wide_length(LPCWSTR text)
{
    size_t n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

}  // namespace vnx2::kernel
