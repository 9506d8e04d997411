// A subtype's datum walk and its delta-and-plain pass compiled from its
// descriptor.
//
// The engine (rec35/subrecord_engine.cpp) and the bounds walk
// (rec35/avro_frame.cpp) read a descriptor at run time: for every long of
// every element they look up its kind, offsets, delta method and scale.
// For a subtype read at high rates (a measurement epoch carries some 1,700
// longs) that look-up is most of the cost. The templates below take the same
// descriptor as a compile-time constant and unfold it into straight code:
// one function per array element type, the fields of a record one after the
// other, every offset, method and scale a constant. They do exactly what the
// run-time walks do, through the same steps (rec35/avro_cursor.h for the
// datum, rec35_finish_long for a long), so both give the same structures,
// statuses and diagnostics.
//
// A subtype opts in with `compiled = &rec35_compile<root>` in its descriptor,
// where `root` is its root record type as a namespace-scope constexpr
// object. Only the reader of the compiled schema's own version uses the walk
// (a newer writer's datum goes through libavro's resolver as before).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "rec35/avro_cursor.h"
#include "rec35/avro_frame.h"
#include "rec35/subrecord_desc.h"

// One long of the decoded structure at `x`: with Delta the residual becomes
// the value (rec35_undelta's methods, written out so that the shadows are
// loaded only where the method reads them), with Plain its plain member at
// `out` (i32, or f64 = value * factor when scaled).
template <bool Delta, bool Plain>
[[gnu::always_inline]] inline void rec35_finish_long(int method, bool scaled, double factor, std::uint8_t *x,
                                                     std::uint8_t *pred, std::uint8_t *hist, std::uint8_t *out,
                                                     bool key)
{
    std::int64_t v;
    std::memcpy(&v, x, sizeof v);
    if constexpr (Delta) {
        auto add = [](std::int64_t a, std::int64_t b) { return std::int64_t(std::uint64_t(a) + std::uint64_t(b)); };
        std::int64_t p = 0;
        // A key record's value is its residual: `x` holds it already.
        if (method == REC35_PREVIOUS) {
            if (key) {
                const std::int64_t zero = 0;
                std::memcpy(hist, &zero, sizeof zero);
            } else {
                std::memcpy(&p, pred, sizeof p);
                v = add(v, p);
                std::memcpy(x, &v, sizeof v);
            }
            std::memcpy(pred, &v, sizeof v);
        } else if (method == REC35_LINEAR) {
            if (key) {
                p = v;
            } else {
                std::int64_t h;
                std::memcpy(&h, hist, sizeof h);
                std::memcpy(&p, pred, sizeof p);
                v = add(v, p);
                p = std::int64_t(2 * std::uint64_t(v) - std::uint64_t(h));
                std::memcpy(x, &v, sizeof v);
            }
            std::memcpy(pred, &p, sizeof p);
            std::memcpy(hist, &v, sizeof v);
        } else if (method != REC35_NO_DELTA) {
            std::int64_t h;
            std::memcpy(&p, pred, sizeof p);
            std::memcpy(&h, hist, sizeof h);
            rec35_undelta(&v, &p, &h, key, method);
            std::memcpy(x, &v, sizeof v);
            std::memcpy(pred, &p, sizeof p);
            std::memcpy(hist, &h, sizeof h);
        }
    }
    if constexpr (Plain) {
        // v * 2^-scale: exact, as ldexp gives it (no result is subnormal).
        if (scaled) {
            const double d = double(v) * factor;
            std::memcpy(out, &d, sizeof d);
        } else {
            const auto i = std::int32_t(std::uint32_t(std::uint64_t(v)));
            std::memcpy(out, &i, sizeof i);
        }
    }
}

// Before an array's elements are finished: the shadow arrays (Delta) grow
// to the decoded count, new elements zero; their elements are returned.
inline void rec35_grow_shadows(std::int64_t count, std::size_t item, std::uint8_t *pred, std::uint8_t *hist,
                               std::uint8_t **pred_items, std::uint8_t **hist_items, k01_status *status)
{
    rec35_array_t pa, ha;
    std::memcpy(&pa, pred, sizeof pa);
    std::memcpy(&ha, hist, sizeof ha);
    if (count > pa.capacity || count > ha.capacity) {
        rec35_array_reserve(&pa, count, item, status);
        rec35_array_reserve(&ha, count, item, status);
    }
    pa.count = pa.capacity;
    ha.count = ha.capacity;
    std::memcpy(pred, &pa, sizeof pa);
    std::memcpy(hist, &ha, sizeof ha);
    *pred_items = static_cast<std::uint8_t *>(pa.d);
    *hist_items = static_cast<std::uint8_t *>(ha.d);
}

// 2^-k as ldexp gives it.
constexpr double rec35_pow2_neg(unsigned k)
{
    double f = 1.0;
    for (unsigned i = 0; i < k; ++i)
        f /= 2.0;
    return f;
}

namespace rec35_compiled {

// The type at a path from the root: a record's field by its index, an
// array's element type (the index is not used).
constexpr const rec35_type &at(const rec35_type &t) { return t; }
template <class... Rest>
constexpr const rec35_type &at(const rec35_type &t, std::size_t i, Rest... rest)
{
    return t.avro == REC35_ARRAY ? at(*t.items, rest...) : at(t.fields[i].type, rest...);
}
template <const rec35_type &Root, std::size_t... P>
constexpr const rec35_type &node()
{
    return at(Root, P...);
}

template <const rec35_type &Root, std::size_t... P>
bool walk(rec35_cursor &c, std::uint8_t *to, bool *storage_failed);

// The number of longs a record's fields start with (their decoded members
// are consecutive i64).
constexpr std::size_t leading_longs(const rec35_type &t)
{
    std::size_t n = 0;
    while (n < t.field_count && t.fields[n].type.avro == REC35_LONG)
        ++n;
    return n;
}

[[gnu::always_inline]] inline bool long_in_room(rec35_cursor &c, std::uint8_t *to)
{
    std::int64_t v;
    if (!c.varint_in_room(&v))
        return false;
    std::memcpy(to, &v, sizeof v);
    return true;
}

template <const rec35_type &Root, std::size_t I, std::size_t... P>
[[gnu::always_inline]] inline bool walk_field(rec35_cursor &c, std::uint8_t *to, bool *storage_failed)
{
    constexpr std::size_t offset = rec35_decoded_offset(node<Root, P...>(), I);
    if constexpr (node<Root, P..., I>().avro == REC35_LONG) {
        // Longs, most of the members, in line.
        std::int64_t v;
        if (!c.varint(&v))
            return false;
        std::memcpy(to + offset, &v, sizeof v);
        return true;
    } else {
        return walk<Root, P..., I>(c, to + offset, storage_failed);
    }
}

// The datum's value of the type at path P into the decoded structure at `to`.
template <const rec35_type &Root, std::size_t... P>
bool walk(rec35_cursor &c, std::uint8_t *to, bool *storage_failed)
{
    static constexpr const rec35_type &t = node<Root, P...>();
    static_assert(sizeof...(P) < kRec35MaxDepth, "descriptor nested too deep");
    if constexpr (t.avro == REC35_LONG) {
        std::int64_t v;
        if (!c.varint(&v))
            return false;
        std::memcpy(to, &v, sizeof v);
        return true;
    } else if constexpr (t.avro == REC35_DOUBLE) {
        return c.number<double>(to);
    } else if constexpr (t.avro == REC35_FLOAT) {
        return c.number<float>(to);
    } else if constexpr (t.avro == REC35_BYTES) {
        std::int64_t n;
        if (!(c.varint(&n) && c.skip(n)))
            return false;
        rec35_array_t a;
        std::memcpy(&a, to, sizeof a);
        if (!rec35_array_put_bytes(&a, c.p - n, std::size_t(n))) {
            *storage_failed = true;
            return c.fail("out of memory");
        }
        std::memcpy(to, &a, sizeof a);
        return true;
    } else if constexpr (t.avro == REC35_ARRAY) {
        constexpr std::size_t item = rec35_decoded_size(*t.items);
        rec35_array_t a;
        std::memcpy(&a, to, sizeof a);
        a.count = 0; // elements follow from the first
        std::memcpy(to, &a, sizeof a);
        for (;;) {
            std::int64_t count;
            if (!c.block(&count))
                return false;
            if (count == 0)
                return true;
            std::uint8_t *elem = rec35_array_take(&a, count, item);
            if (!elem) {
                *storage_failed = true;
                return c.fail("out of memory");
            }
            std::memcpy(to, &a, sizeof a);
            for (std::int64_t i = 0; i < count; ++i, elem += item)
                if (!walk<Root, P..., 0>(c, elem, storage_failed))
                    return false;
        }
    } else {
        constexpr std::size_t longs = leading_longs(t);
        if constexpr (longs > 0) {
            // The longs a record starts with (a signal of a measurement
            // epoch is nothing else) with room for the longest varint of
            // each: no end tests, and the cursor in a local copy, which the
            // stores into the structure cannot alias (it stays in registers).
            if (std::size_t(c.end - c.p) >= 10 * longs) {
                rec35_cursor local = c;
                const bool read = [&]<std::size_t... I>(std::index_sequence<I...>) {
                    return (long_in_room(local, to + 8 * I) && ...);
                }(std::make_index_sequence<longs>{});
                c = local;
                if (!read)
                    return false;
                return [&]<std::size_t... I>(std::index_sequence<I...>) {
                    return (walk_field<Root, longs + I, P...>(c, to, storage_failed) && ...);
                }(std::make_index_sequence<t.field_count - longs>{});
            }
        }
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (walk_field<Root, I, P...>(c, to, storage_failed) && ...);
        }(std::make_index_sequence<t.field_count>{});
    }
}

template <bool Delta, bool Plain, const rec35_type &Root, std::size_t... P>
void finish(std::uint8_t *x, std::uint8_t *pred, std::uint8_t *hist, std::uint8_t *out, bool key, k01_status *st);

// Whether a field before field `i` of a record can set a status (only an
// array or bytes member can: growing memory).
constexpr bool may_fail_before(const rec35_type &t, std::size_t i)
{
    for (std::size_t j = 0; j < i && j < t.field_count; ++j) {
        const rec35_avro_type a = t.fields[j].type.avro;
        if (a != REC35_LONG && a != REC35_DOUBLE && a != REC35_FLOAT)
            return true;
    }
    return false;
}

template <bool Delta, bool Plain, const rec35_type &Root, std::size_t I, std::size_t... P>
[[gnu::always_inline]] inline void finish_field(std::uint8_t *x, std::uint8_t *pred, std::uint8_t *hist,
                                                std::uint8_t *out, bool key, k01_status *st)
{
    constexpr std::size_t d = rec35_decoded_offset(node<Root, P...>(), I);
    constexpr std::size_t o = rec35_plain_offset(node<Root, P...>(), I);
    // A record is entered with no status set (the callers test it), so the
    // status is tested only after a member that can set one.
    if constexpr (may_fail_before(node<Root, P...>(), I))
        if (*st != K01_OK)
            return;
    finish<Delta, Plain, Root, P..., I>(x + d, Delta ? pred + d : nullptr, Delta ? hist + d : nullptr,
                                        Plain ? out + o : nullptr, key, st);
}

// The value of the type at path P: its delta coding undone (Delta) and its
// plain member written at `out` (Plain), as the engine's run-time pass does.
template <bool Delta, bool Plain, const rec35_type &Root, std::size_t... P>
void finish(std::uint8_t *x, std::uint8_t *pred, std::uint8_t *hist, std::uint8_t *out, bool key, k01_status *st)
{
    static constexpr const rec35_type &t = node<Root, P...>();
    constexpr bool D = Delta && rec35_has_delta(t);
    if constexpr (!D && !Plain) {
        return;
    } else if constexpr (t.avro == REC35_LONG) {
        rec35_finish_long<D, Plain>(t.delta, t.scale != 0, rec35_pow2_neg(t.scale), x, pred, hist, out, key);
    } else if constexpr (t.avro == REC35_DOUBLE) {
        std::memcpy(out, x, 8);
    } else if constexpr (t.avro == REC35_FLOAT) {
        std::memcpy(out, x, 4);
    } else if constexpr (t.avro == REC35_BYTES || t.avro == REC35_ARRAY) {
        rec35_array_t a;
        std::memcpy(&a, x, sizeof a);
        constexpr bool bytes = t.avro == REC35_BYTES;
        constexpr std::size_t in_size = bytes ? 1 : rec35_decoded_size(*t.items);
        constexpr std::size_t out_size = bytes ? 1 : rec35_plain_size(*t.items);
        std::uint8_t *ep = nullptr, *eh = nullptr;
        if constexpr (D)
            rec35_grow_shadows(a.count, in_size, pred, hist, &ep, &eh, st);
        rec35_array_t p{};
        if constexpr (Plain) {
            std::memcpy(&p, out, sizeof p);
            if (a.count > p.capacity)
                rec35_array_reserve(&p, a.count, out_size, st);
        }
        if (*st == K01_OK) {
            if constexpr (bytes) {
                if (Plain && a.count)
                    std::memcpy(p.d, a.d, std::size_t(a.count));
            } else {
                auto *ei = static_cast<std::uint8_t *>(a.d);
                auto *eo = static_cast<std::uint8_t *>(p.d);
                // Elements of numbers alone cannot set a status.
                constexpr bool can_fail = may_fail_before(*t.items, t.items->field_count) ||
                                          t.items->avro == REC35_ARRAY || t.items->avro == REC35_BYTES;
                for (std::int64_t i = 0; i < a.count && (!can_fail || *st == K01_OK); ++i) {
                    const std::size_t di = std::size_t(i) * in_size;
                    finish<D, Plain, Root, P..., 0>(ei + di, D ? ep + di : nullptr, D ? eh + di : nullptr,
                                                    Plain ? eo + std::size_t(i) * out_size : nullptr, key, st);
                }
            }
            p.count = a.count;
        }
        if constexpr (Plain)
            std::memcpy(out, &p, sizeof p);
    } else {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (finish_field<D, Plain, Root, I, P...>(x, pred, hist, out, key, st), ...);
        }(std::make_index_sequence<t.field_count>{});
    }
}

// The plain members of the first N fields of the record at path P, each a
// long, double or float (a part of an element, built where it is needed).
template <const rec35_type &Root, std::size_t N, std::size_t... P>
[[gnu::always_inline]] inline void plain_fields(const std::uint8_t *x, std::uint8_t *out)
{
    static_assert(!may_fail_before(node<Root, P...>(), N), "only numbers are built alone");
    k01_status st = K01_OK;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (finish_field<false, true, Root, I, P...>(const_cast<std::uint8_t *>(x), nullptr, nullptr, out, false, &st),
         ...);
    }(std::make_index_sequence<N>{});
}

template <const rec35_type &Root>
bool walk_root(rec35_cursor &c, std::uint8_t *members, bool *storage_failed)
{
    return walk<Root>(c, members, storage_failed);
}

template <bool Delta, bool Plain, const rec35_type &Root>
void finish_root(std::uint8_t *members, std::uint8_t *pred, std::uint8_t *hist, std::uint8_t *plain_members, bool key,
                 k01_status *status)
{
    finish<Delta, Plain, Root>(members, pred, hist, plain_members, key, status);
}

} // namespace rec35_compiled

template <const rec35_type &Root>
inline constexpr rec35_compiled_t rec35_compile = {&rec35_compiled::walk_root<Root>,
                                                   &rec35_compiled::finish_root<true, true, Root>,
                                                   &rec35_compiled::finish_root<true, false, Root>,
                                                   &rec35_compiled::finish_root<false, true, Root>};
