// Week repair by record type.
//
// A receiver whose 10-bit week counter rolled over writes weeks 1024 too
// small. Every week below 1800 in the week-carrying records is raised by
// 1024. Types 5 and 26 are patched in their raw bytes; the others are
// repaired in their decoded structure and written back from it.
#include <algorithm>
#include <array>
#include <cstring>

#include "reader/k01_bytes.h"
#include "tool/repair.h"

namespace {

constexpr std::uint32_t sub(unsigned s) { return std::uint32_t(1) << s; }

// Type 5: subtype 1 only, signed; bytes 22 to 27 are cleared with the repair.
// Types 19 and 25: only the subtypes that carry a week. Some records are
// written back from their structure whatever their week, which normalises a
// field: every type-12 record (the field at offset 44 when it is 0) and type
// 19 subtype 6 (its first field).
constexpr k01_week_rule kRules[] = {
    {5, 20, true, true, sub(1), 0},
    {12, 18, true, false, 0, K01_EVERY_SUBTYPE},
    {19, 4, false, false, sub(5), sub(6)},
    {21, 6, true, false, 0, 0},
    {25, 8, false, false, sub(0) | sub(2), 0},
    {26, 8, false, true, 0, 0},
    {40, 4, false, false, 0, 0},
};

static_assert(std::size(kRules) <= 8);

constexpr std::size_t kRec5ClearedBegin = 22;
constexpr std::size_t kRec5ClearedEnd = 28;

} // namespace

std::span<const k01_week_rule> k01_week_rules()
{
    return kRules;
}

// The rule of every record type, found by one lookup: the walk asks for
// every record.
constexpr std::array<std::uint8_t, 256> make_rule_index()
{
    std::array<std::uint8_t, 256> index{};
    index.fill(0xFF);
    for (std::size_t i = 0; i < std::size(kRules); ++i)
        index[kRules[i].type] = std::uint8_t(i);
    return index;
}
constexpr std::array<std::uint8_t, 256> kRuleIndex = make_rule_index();

const k01_week_rule *k01_week_rule_of(unsigned type)
{
    const std::uint8_t i = type < kRuleIndex.size() ? kRuleIndex[type] : 0xFF;
    return i == 0xFF ? nullptr : &kRules[i];
}

bool k01_week_rule_applies(const k01_week_rule &rule, unsigned subtype)
{
    return rule.subtypes == 0 || (subtype < 32 && (rule.subtypes & sub(subtype)));
}

bool k01_week_rule_normalises(const k01_week_rule &rule, unsigned subtype)
{
    return rule.normalised == K01_EVERY_SUBTYPE || (subtype < 32 && (rule.normalised & sub(subtype)));
}

bool k01_patch_week(std::uint8_t *rec, std::size_t length)
{
    if (length < 4)
        return false;
    const k01_week_rule *rule = k01_week_rule_of(rec[3]);
    if (!rule || !k01_week_rule_applies(*rule, rec[2]) || rule->offset + 2u > length)
        return false;
    const k01_bytes view(rec, length);
    const std::uint16_t week = k01_le<std::uint16_t>(view, rule->offset);
    const std::uint16_t repaired = k01_repaired_week(week, rule->is_signed);
    if (repaired == week)
        return false;
    k01_put_uint(rec + rule->offset, repaired, 2, k01_order::little);
    if (rule->type == 5 && length > kRec5ClearedBegin)
        std::memset(rec + kRec5ClearedBegin, 0, std::min(length, kRec5ClearedEnd) - kRec5ClearedBegin);
    return true;
}

bool k01_repair_structure(k01_reader_t *reader)
{
    const std::uint8_t *h = k01_reader_header(reader);
    const k01_week_rule *rule = k01_week_rule_of(h[3]);
    if (!rule || rule->raw || !k01_week_rule_applies(*rule, h[2]))
        return false;
    std::size_t capacity = 0;
    auto *rec = static_cast<std::uint8_t *>(k01_reader_record(reader, h[3], &capacity));
    const std::size_t at = rule->offset - 4u;
    if (!rec || at + 2 > capacity)
        return false;
    const auto week = k01_fetch<std::uint16_t>(rec, at);
    const std::uint16_t repaired = k01_repaired_week(week, rule->is_signed);
    k01_store<std::uint16_t>(rec, at, repaired);
    return repaired != week;
}
