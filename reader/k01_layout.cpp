// Layout tables: the interpreting loop, and the compiled form of the shared
// tables with the lookup that picks it.
#include "reader/k01_layout.h"

#include <array>
#include <utility>

#include "reader/layout_expansion.h"
#include "reader/rec_layouts.h"


void k01_copy_fields_interpreted(void *dst, std::size_t dst_size, k01_bytes rec, const k01_field *table,
                     std::size_t n, k01_order order, int shift)
{
    auto *out = static_cast<std::uint8_t *>(dst);
    for (std::size_t t = 0; t < n; ++t) {
        const k01_field &f = table[t];
        const unsigned w = k01_kind_width(f.kind);
        const unsigned sw = k01_kind_stored_width(f.kind);
        const long base = long(f.rec) + shift;
        if (base < 0)
            continue;
        if (f.dst + std::size_t(f.count) * sw > dst_size)
            continue;
        std::size_t src = std::size_t(base);
        // Little-endian numbers that lie wholly inside the record are stored
        // as they stand on a little-endian host: one copy for the run, and
        // for the fields behind it that continue it both in the record and
        // in the structure (most DAT layouts are one such run, or a few).
        if constexpr (std::endian::native == std::endian::little) {
            std::size_t bytes = std::size_t(f.count) * w;
            if (order == k01_order::little && w == sw && src + bytes <= rec.size()) {
                while (t + 1 < n) {
                    const k01_field &g = table[t + 1];
                    const std::size_t gb = std::size_t(g.count) * k01_kind_width(g.kind);
                    if (k01_kind_width(g.kind) != k01_kind_stored_width(g.kind) || long(g.rec) + shift != long(src + bytes) ||
                        g.dst != f.dst + bytes || src + bytes + gb > rec.size() || f.dst + bytes + gb > dst_size)
                        break;
                    bytes += gb;
                    ++t;
                }
                std::memcpy(out + f.dst, rec.data() + src, bytes);
                continue;
            }
        }
        if (f.kind == k01_kind::bytes) {
            k01_load_bytes(out + f.dst, rec, src, f.count);
            continue;
        }
        for (unsigned i = 0; i < f.count; ++i, src += w) {
            std::uint8_t *d = out + f.dst + std::size_t(i) * sw;
            switch (f.kind) {
            case k01_kind::u8: *d = static_cast<std::uint8_t>(k01_load_uint(rec, src, 1, order)); break;
            case k01_kind::u16: k01_store(d, 0, k01_load<std::uint16_t>(rec, src, order)); break;
            case k01_kind::u32: k01_store(d, 0, k01_load<std::uint32_t>(rec, src, order)); break;
            case k01_kind::f32: k01_store(d, 0, k01_load<float>(rec, src, order)); break;
            case k01_kind::f64: k01_store(d, 0, k01_load<double>(rec, src, order)); break;
            case k01_kind::u8_to_u32:
                k01_store(d, 0, static_cast<std::uint32_t>(k01_load_uint(rec, src, 1, order)));
                break;
            case k01_kind::bytes: break;
            }
        }
    }
}

namespace {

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

// The compiled copy of the table T (an array or a span of k01_field, constant
// and with one address for the whole program) in the order O.
template <const auto &T, k01_order O>
struct compiled {
    static constexpr std::span<const k01_field> fields{T};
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
};

template <const auto &T>
constexpr k01_expanded_layout expand()
{
    constexpr std::span<const k01_field> fields{T};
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
    dst_end = k01_fields_end(fields);
    return k01_expanded_layout{fields.data(),
                               fields.size(),
                               {&compiled<T, k01_order::little>::copy, &compiled<T, k01_order::big>::copy},
                               begin,
                               end,
                               dst_end};
}

// Every table with one address for the whole library, compiled.
const k01_expanded_layout kExpanded[] = {
    expand<k01_layout_rec0>(), expand<k01_layout_rec11>(), expand<k01_layout_rec15>(),
    expand<k01_layout_rec17>(), expand<k01_layout_rec17_entry>(), expand<k01_layout_rec17_entry_extra>(),
    expand<k01_layout_rec17_entry_last>(), expand<k01_layout_rec20_0>(), expand<k01_layout_rec20_1>(),
    expand<k01_layout_rec27_header>(), expand<k01_layout_rec27_drift>(), expand<k01_layout_rec27_raim>(),
    expand<k01_layout_rec27_sv>(), expand<k01_layout_rec27_slips>(), expand<k01_layout_rec27_meas>(),
    expand<k01_layout_rec27_flags2>(), expand<k01_layout_rec27_flags3>(), expand<k01_layout_rec28_1>(),
    expand<k01_layout_rec28_2>(), expand<k01_layout_rec28_3>(), expand<k01_layout_rec28_4>(),
    expand<k01_layout_rec28_8>(), expand<k01_layout_rec28_rec21>(), expand<k01_layout_rec29_header>(),
    expand<k01_layout_rec29_position>(), expand<k01_layout_rec29_corr>(), expand<k01_layout_rec29_corr_opt1>(),
    expand<k01_layout_rec29_corr_opt2>(), expand<k01_layout_rec29_corr_opt4>(), expand<k01_layout_rec29_extra>(),
    expand<k01_layout_rec30_0>(), expand<k01_layout_rec31>(), expand<k01_layout_rec32_3>(),
    expand<k01_layout_rec32_4>(), expand<k01_layout_rec32_5>(), expand<k01_layout_rec32_6>(),
    expand<k01_layout_rec33_1>(), expand<k01_layout_rec33_2>(), expand<k01_layout_rec33_4>(),
    expand<k01_layout_rec33_13>(), expand<k01_layout_rec33_14>(), expand<k01_layout_rec33_15>(),
    expand<k01_layout_rec33_16>(), expand<k01_layout_rec33_17>(), expand<k01_layout_rec33_18>(),
    expand<k01_layout_rec33_19>(), expand<k01_layout_rec33_20>(), expand<k01_layout_rec33_21>(),
    expand<k01_layout_rec33_22>(), expand<k01_layout_rec33_23>(), expand<k01_layout_rec33_25>(),
    expand<k01_layout_rec33_26>(), expand<k01_layout_rec33_27>(), expand<k01_layout_rec33_13_entry>(),
    expand<k01_layout_rec33_17_entry>(), expand<k01_layout_rec33_18_entry>(), expand<k01_layout_rec33_double_entry>(),
    expand<k01_layout_rec34>(), expand<k01_layout_rec34_1_entry>(), expand<k01_layout_rec34_2_entry>(),
    expand<k01_layout_rec98>(), expand<k01_layout_rec98_extra>(), expand<k01_layout_rec99>(),
    expand<k01_layout_rec101>(), expand<k01_layout_rec102>(), expand<k01_layout_rec102_entry>(),
    expand<k01_layout_rec5_0>(), expand<k01_layout_rec5_1>(), expand<k01_layout_rec5_2>(),
    expand<k01_layout_rec5_3>(), expand<k01_layout_rec5_4>(), expand<k01_layout_rec5_5>(),
    expand<k01_layout_rec5_6>(), expand<k01_layout_rec5_7>(), expand<k01_layout_rec26_0>(),
    expand<k01_layout_rec26_1>(), expand<k01_layout_rec26_msg>(), expand<k01_layout_rec26_51>(),
    expand<k01_layout_rec26_7>(), expand<k01_layout_rec26_12>(), expand<k01_layout_rec12>(),
    expand<k01_layout_rec19_short>(), expand<k01_layout_rec19_1>(), expand<k01_layout_rec19_3>(),
    expand<k01_layout_rec19_7>(), expand<k01_layout_rec19_8>(), expand<k01_layout_rec21>(),
    expand<k01_layout_rec25_0>(), expand<k01_layout_rec25_2>(), expand<k01_layout_rec40>(),
    expand<k01_layout_rec40_entry>(),
};

// Open addressing on the table's address; the table is filled once.
constexpr std::size_t kSlots = 512;
static_assert(std::size(kExpanded) * 3 < kSlots, "keep the lookup table sparse");

std::size_t slot_of(const k01_field *table)
{
    // Fibonacci hashing of the whole address: tables of one field are only
    // six bytes apart.
    const auto p = reinterpret_cast<std::uintptr_t>(table);
    return std::size_t((std::uint64_t(p) * 0x9E3779B97F4A7C15ull) >> 55);
}

struct lookup {
    std::array<const k01_expanded_layout *, kSlots> slot{};
    lookup()
    {
        for (const k01_expanded_layout &e : kExpanded) {
            std::size_t i = slot_of(e.table);
            while (slot[i])
                i = (i + 1) & (kSlots - 1);
            slot[i] = &e;
        }
    }
};

} // namespace

std::span<const k01_expanded_layout> k01_expanded_layouts()
{
    return kExpanded;
}

const k01_expanded_layout *k01_find_expanded(const k01_field *table, std::size_t n)
{
    static const lookup index;
    for (std::size_t i = slot_of(table);; i = (i + 1) & (kSlots - 1)) {
        const k01_expanded_layout *e = index.slot[i];
        if (!e)
            return nullptr;
        if (e->table == table && e->n == n)
            return e;
    }
}

void k01_copy_fields(void *dst, std::size_t dst_size, k01_bytes rec, const k01_field *table, std::size_t n,
                     k01_order order, int shift)
{
    if (const k01_expanded_layout *e = k01_find_expanded(table, n)) {
        if (long(e->rec_begin) + shift >= 0 && long(e->rec_end) + shift <= long(rec.size()) && e->dst_end <= dst_size) {
            e->copy[order == k01_order::big](static_cast<std::uint8_t *>(dst), rec.data(), shift);
            return;
        }
    }
    k01_copy_fields_interpreted(dst, dst_size, rec, table, n, order, shift);
}
