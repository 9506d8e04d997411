// A buffer for blocks that a second thread reads a file into (the repair
// walk's ring, k01dump's DAT blocks): one allocation in huge pages where the
// system gives them. The first read into a fresh buffer of 4 KB pages costs
// a page fault per page, and on a virtual machine several milliseconds for a
// few megabytes.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

struct HugeBufferFree {
    void operator()(std::uint8_t *p) const { std::free(p); }
};
using HugeBuffer = std::unique_ptr<std::uint8_t, HugeBufferFree>;

// At least `bytes` bytes (rounded up to whole huge pages), or none.
inline HugeBuffer make_huge_buffer(std::size_t bytes)
{
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    HugeBuffer b(static_cast<std::uint8_t *>(std::aligned_alloc(kHuge, rounded)));
#ifdef MADV_HUGEPAGE
    if (b)
        madvise(b.get(), rounded, MADV_HUGEPAGE); // a hint: 4 KB pages work too
#endif
    return b;
}
