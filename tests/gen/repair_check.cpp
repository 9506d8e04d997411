/*
 * Frames a byte buffer into records, works out which bytes a repair may alter, and compares the
 * output against that. check_repair walks the input and hands each complete record to
 * check_record, which tests the week at once and marks the changeable bytes in a bitmap shared by
 * the whole walk. A final sweep then rejects a difference at an unmarked byte. run_repair produces
 * such an output by passing the bytes through temporary files.
 */
#include "tests/gen/repair_check.h"

#include <cstdio>
#include <cstring>

#include "tool/repair.h"

namespace datgen {

namespace {

// Needs four readable bytes, since the type in byte 3 decides whether byte 2 is the high half of
// the length. Bytes 1 and 2 of 4 and 1 give 260 for type 27, but 4 for type 21.
std::size_t length_of(const std::uint8_t *h)
{
    const std::uint8_t t = h[3];
    const bool long_length = t == 12 || t == 17 || t == 27 || t == 29 || t == 98 || t == 99;
    return long_length ? h[1] + 256u * h[2] : h[1];
}

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint16_t(b[at] | (b[at + 1] << 8));
}

std::string where(std::size_t pos, const char *what)
{
    return "offset " + std::to_string(pos) + ": " + what;
}

// Checks one complete record at `at` of `n` bytes; marks its bytes that may differ.
std::string check_record(std::span<const std::uint8_t> in, std::span<const std::uint8_t> out, std::size_t at,
                         std::size_t n, std::vector<bool> &may_differ)
{
    const std::uint8_t type = in[at + 3], sub = in[at + 2];
    auto allow = [&](std::size_t from, std::size_t to) {
        // Clipping at n keeps a short record's range from spilling into its neighbour: with n =
        // 24, allow(22, 28) marks only bytes 22 and 23.
        for (std::size_t i = from; i < to && i < n; ++i)
            may_differ[at + i] = true;
    };
    if (type == 12 && n >= 46 && le16(in, at + 44) == 0)
        allow(44, 46);
    if (type == 19 && sub == 6)
        allow(4, 6);
    const k01_week_rule *rule = k01_week_rule_of(type);
    if (!rule || !k01_week_rule_applies(*rule, sub) || rule->offset + 2u > n)
        return {};
    const std::uint16_t before = le16(in, at + rule->offset);
    const std::uint16_t want = k01_repaired_week(before, rule->is_signed);
    if (le16(out, at + rule->offset) != want)
        return where(at, "week not repaired as the rules say");
    allow(rule->offset, rule->offset + 2u);
    // The clearing is demanded only when the week really changed; otherwise bytes 22 to 27 stay
    // unmarked and must match the input.
    if (type == 5 && want != before) {
        for (std::size_t i = 22; i < 28 && i < n; ++i)
            if (out[at + i] != 0)
                return where(at, "type-5 bytes 22 to 27 not cleared");
        allow(22, 28);
    }
    return {};
}

} // namespace

std::string check_repair(std::span<const std::uint8_t> in, std::span<const std::uint8_t> out)
{
    // Equal lengths let one offset index both buffers from here on.
    if (in.size() != out.size())
        return "output length " + std::to_string(out.size()) + " differs from input length " +
               std::to_string(in.size());
    std::vector<bool> may_differ(in.size(), false);
    std::size_t pos = 0;
    while (pos < in.size()) {
        if (in[pos] != 116) {
            ++pos; // junk: copied unchanged
            continue;
        }
        if (pos + 4 > in.size())
            break;
        const std::size_t n = length_of(&in[pos]);
        if (n < 4) {
            // Stepping over the whole header means a 116 among its last three bytes is not taken
            // as a sync byte.
            pos += 4; // a length field of 0 to 3: four header bytes, copied unchanged
            continue;
        }
        if (pos + n > in.size())
            break; // cut short by the end of input: copied unchanged
        std::string err = check_record(in, out, pos, n, may_differ);
        if (!err.empty())
            return err;
        pos += n;
    }
    // Runs last because the marks are complete only after the walk; bytes never framed stay
    // unmarked and so must be equal.
    for (std::size_t i = 0; i < in.size(); ++i)
        if (in[i] != out[i] && !may_differ[i])
            return where(i, "byte changed outside the fields the repair may change");
    return {};
}

std::vector<std::uint8_t> run_repair(std::span<const std::uint8_t> in, std::string *errors, int *result)
{
    std::FILE *fin = std::tmpfile();
    std::FILE *fout = std::tmpfile();
    std::FILE *diag = std::tmpfile();
    if (!in.empty())
        std::fwrite(in.data(), 1, in.size(), fin);
    std::rewind(fin);
    const int r = repair_records(fin, K01_FILE_DAT, fout, diag);
    if (result)
        *result = r;
    // Takes the current position as the size, so the stream must still stand at the end of what
    // was written.
    auto slurp = [](std::FILE *f) {
        std::vector<std::uint8_t> b(std::size_t(std::ftell(f)));
        std::rewind(f);
        if (!b.empty() && std::fread(b.data(), 1, b.size(), f) != b.size())
            b.clear();
        return b;
    };
    std::fflush(fout);
    std::vector<std::uint8_t> out = slurp(fout);
    if (errors) {
        std::vector<std::uint8_t> e = slurp(diag);
        errors->assign(e.begin(), e.end());
    }
    std::fclose(fin);
    std::fclose(fout);
    std::fclose(diag);
    return out;
}

} // namespace datgen
