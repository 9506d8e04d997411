#include "blocks/codec_memory.h"

#include <cstdlib>

namespace {

// A few pieces per thread, none larger than a bzip2 state needs, so a thread
// keeps at most about 8 MB; larger or further requests go to malloc as usual.
constexpr std::size_t kPieces = 8;
constexpr std::size_t kLargestKept = std::size_t(4) << 20;

struct piece {
    void *p = nullptr;
    std::size_t size = 0;
    bool in_use = false;
};

struct codec_pool {
    piece pieces[kPieces];
    ~codec_pool()
    {
        for (piece &c : pieces)
            std::free(c.p);
    }
};

thread_local codec_pool pool;

} // namespace

void *k01_codec_alloc(std::size_t size)
{
    if (size == 0)
        size = 1;
    if (size > kLargestKept)
        return std::malloc(size);
    // The smallest free piece that is large enough.
    piece *best = nullptr;
    for (piece &c : pool.pieces)
        if (!c.in_use && c.p && c.size >= size && (!best || c.size < best->size))
            best = &c;
    if (!best) {
        // An empty place, else the smallest free piece, replaced.
        for (piece &c : pool.pieces)
            if (!c.in_use && (!best || !c.p || (best->p && c.size < best->size)))
                best = &c;
        if (!best)
            return std::malloc(size);
        std::free(best->p);
        best->p = std::malloc(size);
        best->size = best->p ? size : 0;
        if (!best->p)
            return nullptr;
    }
    best->in_use = true;
    return best->p;
}

void k01_codec_free(void *p)
{
    if (!p)
        return;
    for (piece &c : pool.pieces)
        if (c.p == p) {
            c.in_use = false;
            return;
        }
    std::free(p);
}
