// Reading an Avro datum from untrusted bytes: the cursor over the assembled
// sub-record and the steps every walk of a datum takes (zig-zag varints,
// lengths, numbers, array blocks), each checked against the bytes left, with
// the reason of a failure kept for the diagnostic. The bounds walk of
// rec35/avro_frame.cpp and the walks compiled from a descriptor
// (rec35/subrecord_compiled.h) both read through these, so a datum is
// refused for the same reasons whichever walk reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "k01/rec35_types.h"
#include "reader/k01_bytes.h"

// Nesting deeper than this refuses a datum (a writer's schema may be
// recursive).
constexpr int kRec35MaxDepth = 64;

struct rec35_cursor {
    const std::uint8_t *p;
    const std::uint8_t *end;
    // Elements that all arrays of the datum may still hold together: each
    // element of any schema read takes at least one byte, so a datum cannot
    // announce more elements than it has bytes.
    std::uint64_t elements_left;
    const char *why = nullptr;

    bool fail(const char *w)
    {
        why = w;
        return false;
    }

    // A zig-zag varint of at most `max` bytes, as libavro reads it.
    [[gnu::always_inline]] bool varint(std::int64_t *out, int max = 10)
    {
        if (std::size_t(end - p) >= std::size_t(max))
            return varint_in_room(out, max);
        std::uint64_t value = 0;
        int offset = 0;
        std::uint8_t b;
        do {
            if (offset == max)
                return fail("varint too long");
            if (p == end)
                return fail("datum ends early");
            b = *p++;
            value |= std::uint64_t(b & 0x7F) << (7 * offset);
            ++offset;
        } while (b & 0x80);
        *out = std::int64_t((value >> 1) ^ (0 - (value & 1)));
        return true;
    }

    // The same when the longest varint is known to fit before the end: no
    // end test per byte; one and two bytes, most numbers, without the loop.
    [[gnu::always_inline]] bool varint_in_room(std::int64_t *out, int max = 10)
    {
        const std::uint64_t b0 = p[0];
        if (!(b0 & 0x80)) {
            ++p;
            *out = std::int64_t((b0 >> 1) ^ (0 - (b0 & 1)));
            return true;
        }
        std::uint64_t value = (b0 & 0x7F) | (std::uint64_t(p[1] & 0x7F) << 7);
        if (!(p[1] & 0x80)) {
            p += 2;
            *out = std::int64_t((value >> 1) ^ (0 - (value & 1)));
            return true;
        }
        for (int offset = 2; offset < max; ++offset) {
            const std::uint8_t b = p[offset];
            value |= std::uint64_t(b & 0x7F) << (7 * offset);
            if (!(b & 0x80)) {
                p += offset + 1;
                *out = std::int64_t((value >> 1) ^ (0 - (value & 1)));
                return true;
            }
        }
        return fail("varint too long");
    }

    bool skip(std::int64_t n)
    {
        if (n < 0 || std::uint64_t(n) > std::uint64_t(end - p))
            return fail("length beyond the datum");
        p += n;
        return true;
    }

    // A little-endian float or double; stored at `to` unless none.
    template <class T>
    bool number(std::uint8_t *to)
    {
        if (!skip(sizeof(T)))
            return false;
        if (to) {
            const T v = k01_le<T>(k01_bytes(p - sizeof(T), sizeof(T)), 0);
            std::memcpy(to, &v, sizeof v);
        }
        return true;
    }

    // The element count of the next block of an array or map (0 ends it);
    // a negative count is followed by the block's size in bytes, which is
    // not needed. The count is charged against the elements left.
    bool block(std::int64_t *count)
    {
        if (!varint(count))
            return false;
        if (*count == 0)
            return true;
        if (*count < 0) {
            if (*count == INT64_MIN)
                return fail("bad block count");
            *count = -*count;
            std::int64_t size;
            if (!varint(&size))
                return false;
        }
        if (std::uint64_t(*count) > elements_left)
            return fail("more array elements than the datum has bytes");
        elements_left -= std::uint64_t(*count);
        return true;
    }
};

// `n` new elements of `size` bytes at the end of a decoded array (none when
// memory cannot be had), taken at once for a whole block of the datum:
// capacity at least doubles when it is too small. They are not emptied: a
// walk writes every member of an element, and empties each nested array
// when it starts on it.
std::uint8_t *rec35_array_take(rec35_array_t *a, std::int64_t n, std::size_t size);

// Bytes into a decoded bytes member, its capacity grown to fit; false when
// memory cannot be had.
bool rec35_array_put_bytes(rec35_array_t *a, const std::uint8_t *bytes, std::size_t n);
