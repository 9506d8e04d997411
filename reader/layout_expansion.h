// The compiled form of the shared layout tables.
//
// Every table that lives in one place for the whole library (an `inline
// constexpr` table of reader/rec_layouts.h or reader/rec_week_layouts.h) is
// also compiled, once per byte order, into a routine of straight-line loads
// and stores: the fields, their kinds and their offsets are constants of the
// routine, so no field is looked at while a record is copied. k01_copy_fields
// finds the routine from the table's address and length and runs it when the
// whole table lies inside the record and the structure; a record that ends
// early, a shift that puts a field before the record, a structure too short,
// a part of a table and a decoder's local table go through the interpreting
// loop, which handles each field on its own. Both give the same bytes.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "reader/k01_layout.h"

// One compiled table: `copy[order]` copies every field of `table` from
// `rec + shift` into `dst`, without any check; the caller makes sure that
// rec_begin + shift >= 0, rec_end + shift <= record size and dst_end <=
// structure size.
struct k01_expanded_layout {
    const k01_field *table;
    std::size_t n;
    void (*copy[2])(std::uint8_t *dst, const std::uint8_t *rec, std::ptrdiff_t shift); // by k01_order
    std::size_t rec_begin; // lowest record offset a field reads
    std::size_t rec_end;   // end of the record bytes the fields read
    std::size_t dst_end;   // end of the structure bytes the fields write
};

// Whether the compiled copy of `e` may run: the whole table, shifted, lies
// inside the record and the structure.
constexpr bool k01_expanded_fits(const k01_expanded_layout &e, std::size_t dst_size, k01_bytes rec, long shift)
{
    return long(e.rec_begin) + shift >= 0 && long(e.rec_end) + shift <= long(rec.size()) && e.dst_end <= dst_size;
}

// The interpreting loop alone: same contract as k01_copy_fields.
void k01_copy_fields_interpreted(void *dst, std::size_t dst_size, k01_bytes rec, const k01_field *table,
                                 std::size_t n, k01_order order, int shift = 0);

namespace k01_expansion {

// A table copies numbers as they stand when the stored order is the host's,
// and bytes always; such fields that continue each other both in the record
// and in the structure become one copy.
constexpr bool copies_as_stored(k01_kind kind, k01_order order)
{
    if (kind == k01_kind::bytes || kind == k01_kind::u8)
        return true;
    if (kind == k01_kind::u8_to_u32)
        return false;
    return (order == k01_order::little) == (std::endian::native == std::endian::little);
}

// The steps of a table in one order: each field as it stands, runs of fields
// copied as stored merged into one `bytes` step. Writes the steps to `out`
// when given; returns how many there are.
constexpr std::size_t make_steps(std::span<const k01_field> fields, k01_order order, k01_field *out)
{
    std::size_t count = 0;
    k01_field run{};
    bool open = false;
    auto flush = [&] {
        if (open) {
            if (out)
                out[count] = run;
            ++count;
            open = false;
        }
    };
    for (const k01_field &f : fields) {
        if (f.count == 0)
            continue;
        if (!copies_as_stored(f.kind, order)) {
            flush();
            if (out)
                out[count] = f;
            ++count;
            continue;
        }
        const unsigned bytes = unsigned(f.count) * k01_kind_width(f.kind);
        if (open && unsigned(run.rec) + run.count == f.rec && unsigned(run.dst) + run.count == f.dst) {
            run.count = static_cast<std::uint16_t>(run.count + bytes);
            continue;
        }
        flush();
        run = k01_field{f.rec, f.dst, k01_kind::bytes, static_cast<std::uint16_t>(bytes)};
        open = true;
    }
    flush();
    return count;
}

template <unsigned W> struct uint_of_width;
template <> struct uint_of_width<2> { using type = std::uint16_t; };
template <> struct uint_of_width<4> { using type = std::uint32_t; };
template <> struct uint_of_width<8> { using type = std::uint64_t; };

template <class U> constexpr U swap_bytes(U v)
{
    if constexpr (sizeof(U) == 2)
        return __builtin_bswap16(v);
    else if constexpr (sizeof(U) == 4)
        return __builtin_bswap32(v);
    else
        return __builtin_bswap64(v);
}

// One step with everything but the addresses known at compile time. Numbers
// of the other order are loaded, their bytes swapped and stored; a float is
// moved as its bit pattern, exactly as the interpreting loop moves it.
template <k01_field S, k01_order O>
inline void copy_step(std::uint8_t *dst, const std::uint8_t *rec, std::ptrdiff_t shift)
{
    const std::uint8_t *src = rec + (std::ptrdiff_t(S.rec) + shift);
    std::uint8_t *out = dst + S.dst;
    if constexpr (S.kind == k01_kind::bytes || S.kind == k01_kind::u8) {
        std::memcpy(out, src, S.count);
    } else if constexpr (S.kind == k01_kind::u8_to_u32) {
        for (unsigned i = 0; i < S.count; ++i) {
            const std::uint32_t v = src[i];
            std::memcpy(out + 4 * i, &v, 4);
        }
    } else {
        constexpr unsigned w = k01_kind_width(S.kind);
        using U = typename uint_of_width<w>::type;
        for (unsigned i = 0; i < S.count; ++i) {
            U v;
            std::memcpy(&v, src + w * i, w);
            if constexpr (!copies_as_stored(S.kind, O))
                v = swap_bytes(v);
            std::memcpy(out + w * i, &v, w);
        }
    }
}

// Where a compiled copy takes its fields from: a table T (an array or a span
// of k01_field, constant and with one address for the whole program), or
// the I-th layout of a constant array S of layouts (spans, or layouts with
// their selector).
template <const auto &T>
struct table_source {
    static constexpr std::span<const k01_field> fields{T};
};
constexpr std::span<const k01_field> fields_of(std::span<const k01_field> layout)
{
    return layout;
}
template <class L>
constexpr std::span<const k01_field> fields_of(const L &layout)
{
    return layout.fields;
}
template <const auto &S, std::size_t I>
struct element_source {
    static constexpr std::span<const k01_field> fields = fields_of(S[I]);
};

// The compiled copy of the fields of Src in the order O.
template <class Src, k01_order O>
struct compiled {
    static constexpr std::span<const k01_field> fields = Src::fields;
    static constexpr std::size_t n_steps = make_steps(fields, O, nullptr);
    static constexpr std::array<k01_field, n_steps> steps = [] {
        std::array<k01_field, n_steps> a{};
        make_steps(fields, O, a.data());
        return a;
    }();

    template <std::size_t... I>
    static void run(std::uint8_t *dst, const std::uint8_t *rec, std::ptrdiff_t shift, std::index_sequence<I...>)
    {
        (copy_step<steps[I], O>(dst, rec, shift), ...);
    }
    static void copy(std::uint8_t *dst, const std::uint8_t *rec, std::ptrdiff_t shift)
    {
        run(dst, rec, shift, std::make_index_sequence<n_steps>{});
    }
    // The table's bytes when its copy is one run of them as stored, from
    // offset 0 of the record and of the structure; else 0.
    static constexpr std::size_t run_bytes =
        n_steps == 1 && steps[0].kind == k01_kind::bytes && steps[0].rec == 0 && steps[0].dst == 0 ? steps[0].count
                                                                                                   : 0;
};

template <class Src>
constexpr k01_expanded_layout expand_source()
{
    constexpr std::span<const k01_field> fields = Src::fields;
    std::size_t begin = 0xFFFF, end = 0, dst_end = 0;
    for (const k01_field &f : fields) {
        if (f.count == 0)
            continue;
        if (f.rec < begin)
            begin = f.rec;
        const std::size_t e = f.rec + std::size_t(f.count) * k01_kind_width(f.kind);
        if (e > end)
            end = e;
    }
    if (begin > end)
        begin = end;
    for (const k01_field &f : fields) {
        const std::size_t e = f.dst + std::size_t(f.count) * k01_kind_stored_width(f.kind);
        if (e > dst_end)
            dst_end = e;
    }
    return k01_expanded_layout{fields.data(),
                               fields.size(),
                               {&compiled<Src, k01_order::little>::copy, &compiled<Src, k01_order::big>::copy},
                               begin,
                               end,
                               dst_end};
}

template <const auto &T>
constexpr k01_expanded_layout expand()
{
    return expand_source<table_source<T>>();
}

} // namespace k01_expansion

namespace k01_expansion {
// The compiled copy of Src in the order of the record, unchecked.
template <class Src>
inline void copy_in_order(std::uint8_t *dst, const std::uint8_t *rec, k01_order order, std::ptrdiff_t shift)
{
    if (order == k01_order::little)
        compiled<Src, k01_order::little>::copy(dst, rec, shift);
    else
        compiled<Src, k01_order::big>::copy(dst, rec, shift);
}
} // namespace k01_expansion

// Copies the fields of Src as k01_copy_fields does, without looking the
// table up: the compiled copy, inlined into the caller, when the whole table
// lies inside the record and the structure, the interpreting loop otherwise.
template <class Src>
inline void k01_copy_source(void *dst, std::size_t dst_size, k01_bytes rec, k01_order order, int shift)
{
    static constexpr k01_expanded_layout e = k01_expansion::expand_source<Src>();
    if (k01_expanded_fits(e, dst_size, rec, shift))
        k01_expansion::copy_in_order<Src>(static_cast<std::uint8_t *>(dst), rec.data(), order, shift);
    else
        k01_copy_fields_interpreted(dst, dst_size, rec, e.table, e.n, order, shift);
}

// k01_copy_source for a table read from record position `from`, at most the
// record's end (the entry walks, the blocks read at a running position):
// the record check is one comparison.
template <class Src>
inline void k01_copy_source_from(void *dst, std::size_t dst_size, k01_bytes rec, k01_order order, std::size_t from)
{
    static constexpr k01_expanded_layout e = k01_expansion::expand_source<Src>();
    if (from <= rec.size() && e.rec_end <= rec.size() - from && e.dst_end <= dst_size)
        k01_expansion::copy_in_order<Src>(static_cast<std::uint8_t *>(dst), rec.data(), order, std::ptrdiff_t(from));
    else
        k01_copy_fields_interpreted(dst, dst_size, rec, e.table, e.n, order, int(from));
}

// Copies the table T (an array or std::array of k01_field with one address
// for the whole program) through k01_copy_source. T must be one of the
// compiled tables (the list in reader/k01_layout.cpp), so that the test of
// the compiled copies covers it.
template <const auto &T>
inline void k01_copy_table(void *dst, std::size_t dst_size, k01_bytes rec, k01_order order, int shift = 0)
{
    k01_copy_source<k01_expansion::table_source<T>>(dst, dst_size, rec, order, shift);
}

// The layouts of a constant array S (spans of k01_field, or layouts with
// their selector), compiled: copy[i] copies S[i] as k01_copy_table copies a
// table. For the decoders that pick their layout by a subtype or a selector
// at run time, without looking the layout up by its address.
template <const auto &S>
struct k01_compiled_layouts {
    using copy_fn = void (*)(void *dst, std::size_t dst_size, k01_bytes rec, k01_order order, int shift);
    template <std::size_t... I>
    static constexpr std::array<copy_fn, sizeof...(I)> make(std::index_sequence<I...>)
    {
        return {&k01_copy_source<k01_expansion::element_source<S, I>>...};
    }
    static constexpr std::array<copy_fn, std::size(S)> copy = make(std::make_index_sequence<std::size(S)>{});
};

// Every compiled table.
std::span<const k01_expanded_layout> k01_expanded_layouts();

// The compiled form of (table, n), or none.
const k01_expanded_layout *k01_find_expanded(const k01_field *table, std::size_t n);
