// Layout tables: the interpreting loop, and the compiled form of the shared
// tables with the lookup that picks it.
#include "reader/k01_layout.h"

#include <array>
#include <utility>

#include "reader/layout_expansion.h"
#include "reader/rec_layouts.h"


// Handles the table entry by entry and drops an entry whole when its start or its destination does
// not fit, leaving those bytes of dst as they were; the entries after it are still tried. Missing
// record bytes are left to the k01_load helpers, which get the whole record and so know where it
// ends. k01_copy_fields comes here when no compiled copy applies.
void k01_copy_fields_interpreted(void *dst, std::size_t dst_size, k01_bytes rec, const k01_field *table,
                     std::size_t n, k01_order order, int shift)
{
    auto *out = static_cast<std::uint8_t *>(dst);
    for (std::size_t t = 0; t < n; ++t) {
        const k01_field &f = table[t];
        const unsigned w = k01_kind_width(f.kind);
        // The two widths differ only for u8_to_u32: three such fields read 3 record bytes but fill
        // 12 bytes of the structure, so source and destination need separate sizes.
        const unsigned sw = k01_kind_stored_width(f.kind);
        // Signed arithmetic, because a shift may be negative: offset 4 with shift -6 gives -2,
        // which the test below skips before it can wrap to a huge unsigned offset.
        const long base = long(f.rec) + shift;
        if (base < 0)
            continue;
        // The test covers the entry's full count, so an array that only partly fits is left out
        // entirely rather than cut short.
        if (f.dst + std::size_t(f.count) * sw > dst_size)
            continue;
        std::size_t src = std::size_t(base);
        // Little-endian numbers that lie wholly inside the record are stored
        // as they stand on a little-endian host: one copy for the run, and
        // for the fields behind it that continue it both in the record and
        // in the structure (most DAT layouts are one such run, or a few).
        if constexpr (std::endian::native == std::endian::little) {
            std::size_t bytes = std::size_t(f.count) * w;
            // Widening fields fail w == sw since their bytes cannot be copied in place, and a run
            // that crosses the record's end goes to the element loads below, where its tail is
            // filled with zeros.
            if (order == k01_order::little && w == sw && src + bytes <= rec.size()) {
                while (t + 1 < n) {
                    const k01_field &g = table[t + 1];
                    const std::size_t gb = std::size_t(g.count) * k01_kind_width(g.kind);
                    // A following entry joins only if it starts exactly where the run ends on both
                    // sides and fits both buffers. For example, two u16 at record 4, structure 0
                    // make 4 bytes; with shift 0, a u32 at record 8, structure 4 extends the run
                    // to 8, while one at record 10 ends it. An entry refused here gets its own
                    // checks in the next outer pass.
                    if (k01_kind_width(g.kind) != k01_kind_stored_width(g.kind) || long(g.rec) + shift != long(src + bytes) ||
                        g.dst != f.dst + bytes || src + bytes + gb > rec.size() || f.dst + bytes + gb > dst_size)
                        break;
                    bytes += gb;
                    // Moves the outer loop's index as well, so an entry merged into the run is not
                    // copied a second time.
                    ++t;
                }
                std::memcpy(out + f.dst, rec.data() + src, bytes);
                continue;
            }
        }
        // On a little-endian host this is reached by byte runs read in big-endian order and by
        // runs that extend past the record. Bytes have no order, so none is passed on.
        if (f.kind == k01_kind::bytes) {
            k01_load_bytes(out + f.dst, rec, src, f.count);
            continue;
        }
        // The source advances by the record width and the destination by the stored width, so the
        // i-th u8_to_u32 is read at src + i and written at 4 * i.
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
            // Already handled before the loop; the label only keeps the switch complete over the
            // enumeration.
            case k01_kind::bytes: break;
            }
        }
    }
}

namespace {

// Every table with one address for the whole library, compiled.
const k01_expanded_layout kExpanded[] = {
    k01_expansion::expand<k01_layout_rec0>(), k01_expansion::expand<k01_layout_rec11>(), k01_expansion::expand<k01_layout_rec15>(),
    k01_expansion::expand<k01_layout_rec17>(), k01_expansion::expand<k01_layout_rec17_entry>(), k01_expansion::expand<k01_layout_rec17_entry_extra>(),
    k01_expansion::expand<k01_layout_rec17_entry_last>(), k01_expansion::expand<k01_layout_rec20_0>(), k01_expansion::expand<k01_layout_rec20_1>(),
    k01_expansion::expand<k01_layout_rec27_header>(), k01_expansion::expand<k01_layout_rec27_drift>(), k01_expansion::expand<k01_layout_rec27_raim>(),
    k01_expansion::expand<k01_layout_rec27_sv>(), k01_expansion::expand<k01_layout_rec27_slips>(), k01_expansion::expand<k01_layout_rec27_meas>(),
    k01_expansion::expand<k01_layout_rec27_flags2>(), k01_expansion::expand<k01_layout_rec27_flags3>(), k01_expansion::expand<k01_layout_rec28_1>(),
    k01_expansion::expand<k01_layout_rec28_2>(), k01_expansion::expand<k01_layout_rec28_3>(), k01_expansion::expand<k01_layout_rec28_4>(),
    k01_expansion::expand<k01_layout_rec28_8>(), k01_expansion::expand<k01_layout_rec28_rec21>(), k01_expansion::expand<k01_layout_rec29_header>(),
    k01_expansion::expand<k01_layout_rec29_position>(), k01_expansion::expand<k01_layout_rec29_corr>(), k01_expansion::expand<k01_layout_rec29_corr_opt1>(),
    k01_expansion::expand<k01_layout_rec29_corr_opt2>(), k01_expansion::expand<k01_layout_rec29_corr_opt4>(), k01_expansion::expand<k01_layout_rec29_extra>(), k01_expansion::expand<k01_layout_rec29_sv_entry>(),
    k01_expansion::expand<k01_layout_clock_head>(), k01_expansion::expand<k01_layout_clock_type>(), k01_expansion::expand<k01_layout_clock_value>(),
    k01_expansion::expand<k01_layout_rec30_0>(), k01_expansion::expand<k01_layout_rec31>(), k01_expansion::expand<k01_layout_rec32_3>(),
    k01_expansion::expand<k01_layout_rec32_4>(), k01_expansion::expand<k01_layout_rec32_5>(), k01_expansion::expand<k01_layout_rec32_6>(),
    k01_expansion::expand<k01_layout_rec33_1>(), k01_expansion::expand<k01_layout_rec33_2>(), k01_expansion::expand<k01_layout_rec33_4>(),
    k01_expansion::expand<k01_layout_rec33_13>(), k01_expansion::expand<k01_layout_rec33_14>(), k01_expansion::expand<k01_layout_rec33_15>(),
    k01_expansion::expand<k01_layout_rec33_16>(), k01_expansion::expand<k01_layout_rec33_17>(), k01_expansion::expand<k01_layout_rec33_18>(),
    k01_expansion::expand<k01_layout_rec33_19>(), k01_expansion::expand<k01_layout_rec33_20>(), k01_expansion::expand<k01_layout_rec33_21>(),
    k01_expansion::expand<k01_layout_rec33_22>(), k01_expansion::expand<k01_layout_rec33_23>(), k01_expansion::expand<k01_layout_rec33_25>(),
    k01_expansion::expand<k01_layout_rec33_26>(), k01_expansion::expand<k01_layout_rec33_27>(), k01_expansion::expand<k01_layout_rec33_13_entry>(),
    k01_expansion::expand<k01_layout_rec33_17_entry>(), k01_expansion::expand<k01_layout_rec33_18_entry>(), k01_expansion::expand<k01_layout_rec33_17_tail>(), k01_expansion::expand<k01_layout_rec33_double_entry>(),
    k01_expansion::expand<k01_layout_rec34>(), k01_expansion::expand<k01_layout_rec34_1_entry>(), k01_expansion::expand<k01_layout_rec34_2_entry>(),
    k01_expansion::expand<k01_layout_rec98>(), k01_expansion::expand<k01_layout_rec98_extra>(), k01_expansion::expand<k01_layout_rec99>(),
    k01_expansion::expand<k01_layout_rec101>(), k01_expansion::expand<k01_layout_rec102>(), k01_expansion::expand<k01_layout_rec102_entry>(),
    k01_expansion::expand<k01_layout_rec5_0>(), k01_expansion::expand<k01_layout_rec5_1>(), k01_expansion::expand<k01_layout_rec5_2>(),
    k01_expansion::expand<k01_layout_rec5_3>(), k01_expansion::expand<k01_layout_rec5_4>(), k01_expansion::expand<k01_layout_rec5_5>(),
    k01_expansion::expand<k01_layout_rec5_6>(), k01_expansion::expand<k01_layout_rec5_7>(), k01_expansion::expand<k01_layout_rec26_0>(),
    k01_expansion::expand<k01_layout_rec26_1>(), k01_expansion::expand<k01_layout_rec26_msg>(), k01_expansion::expand<k01_layout_rec26_51>(),
    k01_expansion::expand<k01_layout_rec26_7>(), k01_expansion::expand<k01_layout_rec26_12>(), k01_expansion::expand<k01_layout_rec12>(),
    k01_expansion::expand<k01_layout_rec19_short>(), k01_expansion::expand<k01_layout_rec19_1>(), k01_expansion::expand<k01_layout_rec19_3>(),
    k01_expansion::expand<k01_layout_rec19_7>(), k01_expansion::expand<k01_layout_rec19_8>(), k01_expansion::expand<k01_layout_rec21>(),
    k01_expansion::expand<k01_layout_rec25_0>(), k01_expansion::expand<k01_layout_rec25_2>(), k01_expansion::expand<k01_layout_rec40>(),
    k01_expansion::expand<k01_layout_rec40_entry>(), k01_expansion::expand<k01_layout_one_u8>(),
    k01_expansion::expand<k01_layout_one_u16>(), k01_expansion::expand<k01_layout_one_u32>(),
    k01_expansion::expand<k01_layout_one_f32>(), k01_expansion::expand<k01_layout_one_f64>(),
    k01_expansion::expand<k01_layout_one_u8_to_u32>(),
};

// Open addressing on the table's address; the table is filled once.
constexpr std::size_t kSlots = 512;
// Allows at most 170 tables, as 170 * 3 = 510. Beyond speed, the free slots are what ends a probe:
// in a full table, the search for an absent address would never stop.
static_assert(std::size(kExpanded) * 3 < kSlots, "keep the lookup table sparse");

std::size_t slot_of(const k01_field *table)
{
    // Fibonacci hashing of the whole address: tables of one field are only
    // six bytes apart.
    const auto p = reinterpret_cast<std::uintptr_t>(table);
    // Keeps the top 9 of 64 bits, giving 0 to 511, one value for each of the kSlots slots. The
    // shift and kSlots must change together.
    return std::size_t((std::uint64_t(p) * 0x9E3779B97F4A7C15ull) >> 55);
}

// A slot holds its key, so that a probe reads one cache line, not the
// compiled table's entry as well.
struct lookup {
    struct entry {
        // Null marks a free slot; both the filling and the search rely on it.
        const k01_field *table = nullptr;
        const k01_expanded_layout *compiled = nullptr;
        std::size_t n = 0;
    };
    std::array<entry, kSlots> slot{};
    // Collisions move on to the next free slot, and the mask wraps 511 back to 0, which works only
    // while kSlots is a power of two. Nothing is removed later, so no gap can open in a probe
    // sequence.
    lookup()
    {
        for (const k01_expanded_layout &e : kExpanded) {
            std::size_t i = slot_of(e.table);
            while (slot[i].table)
                i = (i + 1) & (kSlots - 1);
            slot[i] = entry{e.table, &e, e.n};
        }
    }
};

} // namespace

std::span<const k01_expanded_layout> k01_expanded_layouts()
{
    return kExpanded;
}

// The length is part of the key: the first 3 entries of a 5-entry table share its address but must
// not run its compiled copy, which would write all 5. A null table finds nothing, because the
// free-slot test comes before the comparison.
const k01_expanded_layout *k01_find_expanded(const k01_field *table, std::size_t n)
{
    // Built on the first call; the language makes that initialization safe when several threads
    // arrive together, and afterwards the index is only read.
    static const lookup index;
    for (std::size_t i = slot_of(table);; i = (i + 1) & (kSlots - 1)) {
        const lookup::entry &e = index.slot[i];
        // Filling would have used this slot before going further, so the first free one proves the
        // table is absent.
        if (!e.table)
            return nullptr;
        if (e.table == table && e.n == n)
            return e.compiled;
    }
}

void k01_copy_fields(void *dst, std::size_t dst_size, k01_bytes rec, const k01_field *table, std::size_t n,
                     k01_order order, int shift)
{
    if (const k01_expanded_layout *e = k01_find_expanded(table, n)) {
        // All or nothing, since the compiled copy checks no bounds. With record bytes 4 to 20 and
        // shift -4, the record must hold 16 bytes; at 15 the interpreting loop takes over.
        if (k01_expanded_fits(*e, dst_size, rec, shift)) {
            // The comparison yields 0 for little and 1 for big, matching the order in which
            // expand_source fills copy.
            e->copy[order == k01_order::big](static_cast<std::uint8_t *>(dst), rec.data(), shift);
            return;
        }
    }
    k01_copy_fields_interpreted(dst, dst_size, rec, table, n, order, shift);
}
