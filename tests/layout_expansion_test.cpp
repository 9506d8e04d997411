// The compiled layout copies give exactly the bytes of the interpreting loop:
// every compiled table, both byte orders, shifted, with records and
// structures longer than the table, exact, and one byte short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "reader/layout_expansion.h"
#include "reader/rec_layouts.h"

namespace {

struct SizeCase {
    const char *name;
    long rec_extra; // record size - bytes the shifted table reads
    long dst_extra; // structure size - bytes the table writes
    bool compiled;  // the compiled copy applies
};

constexpr SizeCase kSizes[] = {
    {"both longer", 9, 7, true},
    {"both exact", 0, 0, true},
    {"record one byte short", -1, 0, false},
    {"structure one byte short", 0, -1, false},
    {"both one byte short", -1, -1, false},
};

constexpr int kShifts[] = {-3, -1, 0, 1, 5};

TEST(LayoutExpansion, CompiledCopyMatchesTheInterpretingLoop)
{
    std::mt19937 rng(14);
    ASSERT_FALSE(k01_expanded_layouts().empty());
    for (const k01_expanded_layout &e : k01_expanded_layouts()) {
        ASSERT_EQ(k01_find_expanded(e.table, e.n), &e);
        for (k01_order order : {k01_order::little, k01_order::big})
            for (int shift : kShifts)
                for (const SizeCase &c : kSizes) {
                    const long need = long(e.rec_end) + shift;
                    if (long(e.rec_begin) + shift < 0 || need + c.rec_extra < 0)
                        continue; // a shift before the record: covered below
                    std::vector<std::uint8_t> rec(std::size_t(need + c.rec_extra));
                    for (auto &b : rec)
                        b = std::uint8_t(rng());
                    const std::size_t dst_size = std::size_t(long(e.dst_end) + c.dst_extra);
                    // Both outputs start from the same non-zero bytes, so
                    // a byte written by one and skipped by the other shows.
                    std::vector<std::uint8_t> want(dst_size + 16, 0xA5), got(want), direct(want);
                    k01_copy_fields_interpreted(want.data(), dst_size, rec, e.table, e.n, order, shift);
                    k01_copy_fields(got.data(), dst_size, rec, e.table, e.n, order, shift);
                    SCOPED_TRACE(testing::Message() << "table of " << e.n << " fields at record " << e.rec_begin
                                                    << ".." << e.rec_end << ", order " << int(order) << ", shift "
                                                    << shift << ", " << c.name);
                    EXPECT_EQ(got, want);
                    if (c.compiled) {
                        e.copy[order == k01_order::big](direct.data(), rec.data(), shift);
                        EXPECT_EQ(direct, want);
                    }
                }
    }
}

// A shift that puts the first fields before the record, a record shorter than
// the table and a sub-span of a compiled table all take the interpreting
// loop; their results are the loop's (fields before the record skipped,
// missing bytes as zero).
TEST(LayoutExpansion, TablesThatDoNotFitAreInterpreted)
{
    std::vector<std::uint8_t> rec(200);
    for (std::size_t i = 0; i < rec.size(); ++i)
        rec[i] = std::uint8_t(i * 7 + 1);
    struct Case {
        const char *name;
        std::span<const k01_field> table;
        std::size_t rec_size;
        int shift;
    } cases[] = {
        {"shift before the record", k01_layout_rec21, 200, -5},
        {"record ends inside the table", k01_layout_rec21, 40, 0},
        {"part of a table", std::span<const k01_field>(k01_layout_rec21).subspan(2, 3), 200, 0},
        {"empty record", k01_layout_rec0, 0, 0},
    };
    for (const Case &c : cases)
        for (k01_order order : {k01_order::little, k01_order::big}) {
            SCOPED_TRACE(c.name);
            const k01_bytes r(rec.data(), c.rec_size);
            std::vector<std::uint8_t> want(300, 0x5A), got(want);
            k01_copy_fields_interpreted(want.data(), 290, r, c.table.data(), c.table.size(), order, c.shift);
            k01_copy_fields(got.data(), 290, r, c.table.data(), c.table.size(), order, c.shift);
            EXPECT_EQ(got, want);
        }
    // A part of a table is not taken for the whole table.
    EXPECT_EQ(k01_find_expanded(k01_layout_rec21, std::size(k01_layout_rec21) - 2), nullptr);
    EXPECT_NE(k01_find_expanded(k01_layout_rec21, std::size(k01_layout_rec21)), nullptr);
    EXPECT_NE(k01_find_expanded(k01_layout_rec28_rec21.data(), k01_layout_rec28_rec21.size()), nullptr);
}

// The layouts decoders pick by subtype or selector are copied through the
// compiled copies of their arrays, by position: each gives the interpreting
// loop's bytes, whether the record holds the whole layout or ends inside it.
template <const auto &S>
void expect_set_matches_loop(const char *name, std::mt19937 &rng)
{
    for (std::size_t i = 0; i < std::size(S); ++i) {
        const std::span<const k01_field> fields = k01_expansion::fields_of(S[i]);
        const std::size_t span = k01_fields_span(fields), end = k01_fields_end(fields);
        for (k01_order order : {k01_order::little, k01_order::big})
            for (int shift : {-1, 0, 3})
                for (long rec_extra : {4L, 0L, -1L, -9L}) {
                    const long rec_size = long(span) + shift + rec_extra;
                    if (rec_size < 0)
                        continue;
                    std::vector<std::uint8_t> rec(static_cast<std::size_t>(rec_size));
                    for (auto &b : rec)
                        b = std::uint8_t(rng());
                    std::vector<std::uint8_t> want(end + 16, 0xA5), got(want);
                    k01_copy_fields_interpreted(want.data(), end, rec, fields.data(), fields.size(), order, shift);
                    k01_compiled_layouts<S>::copy[i](got.data(), end, rec, order, shift);
                    EXPECT_EQ(got, want) << name << " [" << i << "], order " << int(order) << ", shift " << shift
                                         << ", record " << rec_extra << " bytes beyond the layout";
                }
    }
}

TEST(LayoutExpansion, LayoutsPickedAtRunTimeMatchTheInterpretingLoop)
{
    std::mt19937 rng(41);
    expect_set_matches_loop<k01_layout_rec5_sub>("type 5", rng);
    expect_set_matches_loop<k01_layout_rec19_sub>("type 19", rng);
    expect_set_matches_loop<k01_layout_rec26_sub>("type 26", rng);
    expect_set_matches_loop<k01_layouts_rec28>("type 28", rng);
    expect_set_matches_loop<k01_layouts_rec32>("type 32", rng);
    expect_set_matches_loop<k01_layouts_rec33>("type 33", rng);
}

// The compiled entry walks give the bytes and the count of a walk that
// copies each entry through the interpreting loop: entries copied in one run
// or one by one, the record ending on an entry's boundary or inside an entry,
// a start past the record, a structure ending inside an entry, a count above
// the maximum, strides that differ between record and structure.
using EntryWalk = unsigned (*)(void *dst, std::size_t dst_size, std::size_t dst_stride, k01_bytes rec,
                               std::size_t pos, std::size_t rec_stride, unsigned count, unsigned max,
                               k01_order order);

unsigned walk_by_loop(std::span<const k01_field> entry, std::uint8_t *dst, std::size_t dst_size,
                      std::size_t dst_stride, k01_bytes rec, std::size_t pos, std::size_t rec_stride, unsigned count,
                      unsigned max, k01_order order)
{
    unsigned i = 0;
    for (; i < count && i < max; ++i) {
        const std::size_t at = pos + i * rec_stride, base = i * dst_stride;
        if (at >= rec.size() || base >= dst_size)
            break;
        k01_copy_fields_interpreted(dst + base, dst_size - base, rec, entry.data(), entry.size(), order, int(at));
    }
    return i;
}

TEST(LayoutExpansion, EntryWalksMatchTheInterpretingLoop)
{
    struct Table {
        const char *name;
        std::span<const k01_field> entry;
        EntryWalk walk;
    };
    const Table tables[] = {
        {"type 29 satellite", k01_layout_rec29_sv_entry, &k01_copy_entries<k01_layout_rec29_sv_entry>},
        {"type 34 selector 1", k01_layout_rec34_1_entry, &k01_copy_entries<k01_layout_rec34_1_entry>},
        {"type 34 selector 2", k01_layout_rec34_2_entry, &k01_copy_entries<k01_layout_rec34_2_entry>},
        {"type 102", k01_layout_rec102_entry, &k01_copy_entries<k01_layout_rec102_entry>},
        {"clock item types", k01_layout_clock_type, &k01_copy_entries<k01_layout_clock_type>},
        {"clock item values", k01_layout_clock_value, &k01_copy_entries<k01_layout_clock_value>},
        {"type 33 doubles", k01_layout_rec33_double_entry, &k01_copy_entries<k01_layout_rec33_double_entry>},
        {"type 33 list 0", k01_rec33_lists[0].fields, k01_compiled_entries<k01_rec33_lists>::copy[0]},
        {"type 33 list 1", k01_rec33_lists[1].fields, k01_compiled_entries<k01_rec33_lists>::copy[1]},
        {"type 33 list 2", k01_rec33_lists[2].fields, k01_compiled_entries<k01_rec33_lists>::copy[2]},
        {"type 33 list 3", k01_rec33_lists[3].fields, k01_compiled_entries<k01_rec33_lists>::copy[3]},
    };
    // The record holds rec_entries whole entries from pos and rec_extra bytes
    // more (negative: fewer); the structure dst_entries and dst_extra bytes.
    struct Walk {
        const char *name;
        std::size_t pos;
        long rec_entries, rec_extra;
        long dst_entries, dst_extra;
        long rec_gap, dst_gap; // stride - entry size, in the record and the structure
        unsigned count, max;
    };
    constexpr Walk walks[] = {
        {"all whole", 8, 5, 0, 5, 0, 0, 0, 5, 9},
        {"both longer", 3, 4, 7, 5, 11, 0, 0, 4, 9},
        {"record ends inside the last entry", 8, 5, -3, 5, 0, 0, 0, 5, 9},
        {"record ends inside the first entry", 8, 1, -3, 1, 0, 0, 0, 1, 9},
        {"record ends on a boundary before the count", 8, 5, 0, 6, 0, 0, 0, 6, 9},
        {"count above the maximum", 8, 9, 0, 9, 0, 0, 0, 9, 3},
        {"structure ends inside an entry", 8, 5, 0, 5, -2, 0, 0, 5, 9},
        {"structure ends on a boundary", 8, 5, 0, 4, 0, 0, 0, 5, 9},
        {"gaps between entries in the record", 8, 4, 0, 4, 0, 3, 0, 4, 9},
        {"gaps between entries in the structure", 8, 4, 0, 4, 0, 0, 5, 4, 9},
        {"start past the record", 8, 0, -5, 3, 0, 0, 0, 3, 9},
        {"no entries", 8, 3, 0, 3, 0, 0, 0, 0, 9},
    };
    std::mt19937 rng(33);
    for (const Table &t : tables)
        for (const Walk &w : walks)
            for (k01_order order : {k01_order::little, k01_order::big}) {
                const std::size_t span = k01_fields_span(t.entry), end = k01_fields_end(t.entry);
                const std::size_t rec_stride = std::size_t(long(span) + w.rec_gap);
                const std::size_t dst_stride = std::size_t(long(end) + w.dst_gap);
                const long rec_size = std::max(0L, long(w.pos) + long(rec_stride) * w.rec_entries + w.rec_extra);
                const std::size_t dst_size = std::size_t(std::max(0L, long(dst_stride) * w.dst_entries + w.dst_extra));
                std::vector<std::uint8_t> rec(static_cast<std::size_t>(rec_size));
                for (auto &b : rec)
                    b = std::uint8_t(rng());
                std::vector<std::uint8_t> want(dst_size + 32, 0xA5), got(want);
                const unsigned n_want = walk_by_loop(t.entry, want.data(), dst_size, dst_stride, rec, w.pos, rec_stride,
                                                     w.count, w.max, order);
                const unsigned n_got = t.walk(got.data(), dst_size, dst_stride, rec, w.pos, rec_stride, w.count, w.max, order);
                SCOPED_TRACE(testing::Message() << t.name << ", " << w.name << ", order " << int(order));
                EXPECT_EQ(n_got, n_want);
                EXPECT_EQ(got, want);
            }
}

} // namespace
