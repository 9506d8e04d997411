/*
 * Builds Record 35 test input from the bytes up. The put_ functions and the array brackets append
 * to a caller's buffer, and the sub30x functions chain them in schema field order, since the
 * encoding carries no names or tags to recover from a misplaced field. A payload, with residuals
 * from Predictor already in it where wanted, goes through pieces, which wraps each slice with
 * piece, and the resulting records go to k04_file. The fuzz functions at the end take another way
 * in, turning raw bytes into the same kind of records. Predictor is the one part that keeps state
 * between calls.
 */
#include "tests/gen/rec35_writer.h"

#include <algorithm>
#include <cstring>

namespace rec35gen {

void put_long(Bytes &out, std::int64_t v)
{
    // Zig-zag mapping keeps small negative numbers short: 0, -1, 1, -2 become 0, 1, 2, 3. The
    // right shift of the signed value gives all ones for a negative v, so the XOR flips every bit;
    // the left shift is done unsigned to avoid signed overflow.
    std::uint64_t z = (std::uint64_t(v) << 1) ^ std::uint64_t(v >> 63);
    while (z >= 0x80) {
        // Low seven bits go first, with the top bit set while more follow. The value 150 maps to
        // 300 and is written as AC 02.
        out.push_back(std::uint8_t(z | 0x80));
        z >>= 7;
    }
    out.push_back(std::uint8_t(z));
}

void put_double(Bytes &out, double v)
{
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    // Shifting the integer image, rather than copying memory, gives little-endian output on any
    // host.
    for (int i = 0; i < 8; ++i)
        out.push_back(std::uint8_t(u >> (8 * i)));
}

void put_float(Bytes &out, float v)
{
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(u >> (8 * i)));
}

void put_bytes(Bytes &out, const Bytes &v)
{
    // The length is itself a zig-zag long, so three bytes are announced by 06, not 03.
    put_long(out, std::int64_t(v.size()));
    out.insert(out.end(), v.begin(), v.end());
}

void begin_array(Bytes &out, std::size_t n)
{
    // An empty array writes no count here, because the 0 from end_array already stands for it. A
    // second 0 would be read as the next field. Each call therefore needs its end_array, even when
    // n is 0.
    if (n)
        put_long(out, std::int64_t(n));
}

void end_array(Bytes &out) { out.push_back(0); }

void put_longs(Bytes &out, const Longs &v)
{
    begin_array(out, v.size());
    for (std::int64_t x : v)
        put_long(out, x);
    end_array(out);
}

Bytes sub300(const Longs &w)
{
    Bytes out;
    put_longs(out, w);
    return out;
}

// Three array levels nest here, and the record between the outer two adds no bytes of its own. One
// record holding the single list {5} becomes 02 02 02 0A 00 00 00: three counts of one, the value,
// then three terminators.
Bytes sub301(const std::vector<std::vector<Longs>> &meas)
{
    Bytes out;
    begin_array(out, meas.size());
    for (const auto &m : meas) {
        begin_array(out, m.size());
        for (const Longs &inner : m)
            put_longs(out, inner);
        end_array(out);
    }
    end_array(out);
    return out;
}

Bytes sub302(std::int64_t week_number, double msecs_of_week, float x, float y, float z)
{
    Bytes out;
    put_long(out, week_number);
    put_double(out, msecs_of_week);
    put_float(out, x);
    put_float(out, y);
    put_float(out, z);
    return out;
}

namespace {

// The fields both versions of 303 share, from `imag` to `height`. The callers differ only in what
// they write before it.
void sub303_tail(Bytes &out, const std::vector<float> &imag, const std::vector<Longs> &zdim,
                 const std::vector<Meas303> &meas, std::int64_t height)
{
    begin_array(out, imag.size());
    for (float f : imag)
        put_float(out, f);
    end_array(out);
    begin_array(out, zdim.size());
    for (const Longs &z : zdim)
        put_longs(out, z);
    end_array(out);
    begin_array(out, meas.size());
    for (const Meas303 &m : meas) {
        put_long(out, m.x);
        put_longs(out, m.y);
    }
    end_array(out);
    put_long(out, height);
}

} // namespace

Bytes sub303(std::int64_t real, const std::vector<float> &imag, const std::vector<Longs> &zdim,
             const std::vector<Meas303> &meas, std::int64_t height)
{
    Bytes out;
    put_long(out, real);
    sub303_tail(out, imag, zdim, meas, height);
    return out;
}

Bytes sub303_v2(std::int64_t real, std::int64_t extra, const std::vector<float> &imag,
                const std::vector<Longs> &zdim, const std::vector<Meas303> &meas, std::int64_t height)
{
    Bytes out;
    put_long(out, real);
    // Must stay directly after `real`, the place where schema_text inserts the field for version
    // 2.
    put_long(out, extra);
    sub303_tail(out, imag, zdim, meas, height);
    return out;
}

Bytes sub304(const Bytes &byte_array, const std::vector<Bytes> &byte_matrix)
{
    Bytes out;
    put_bytes(out, byte_array);
    begin_array(out, byte_matrix.size());
    for (const Bytes &b : byte_matrix)
        put_bytes(out, b);
    end_array(out);
    return out;
}

// Both subtypes have the same wire form as 300. No delta coding happens here, so residuals for 306
// have to be computed by the caller beforehand.
Bytes sub305(const Longs &msecs) { return sub300(msecs); }
Bytes sub306(const Longs &msecs) { return sub300(msecs); }

std::string schema_text(std::uint32_t subtype, int version)
{
    const char *fields = "";
    const char *description = "";
    const bool v2 = subtype == 303 && version >= 2;
    switch (subtype) {
    case 300:
        description = "Test Record 300 - Just an array of week numbers.";
        fields = R"([{"name": "week_number", "type": {"type": "array", "items": "long"}}])";
        break;
    case 301:
        description = "Test Record 301 - Nested Array of a Structure";
        fields = R"([{"name": "meas", "type": {"type": "array", "items": {"type": "record", "name": "test_t", )"
                 R"("fields": [{"name": "week_number", "type": {"type": "array", "items": )"
                 R"({"type": "array", "items": "long"}}}]}}}])";
        break;
    case 302:
        description = "Test Record - Simple flat structure";
        fields = R"([{"name": "week_number", "type": "long"}, {"name": "msecs_of_week", "type": "double"}, )"
                 R"({"name": "x", "type": "float"}, {"name": "y", "type": "float"}, {"name": "z", "type": "float"}])";
        break;
    case 303:
        description = "Test Record - Complicated structure, multiple versions.";
        fields = R"([{"name": "real", "type": "long"}, )"
                 R"({"name": "imag", "type": {"type": "array", "items": "float"}}, )"
                 R"({"name": "zdim", "type": {"type": "array", "items": {"type": "array", "items": "long"}}}, )"
                 R"({"name": "meas", "type": {"type": "array", "items": {"type": "record", )"
                 R"("name": "rec35_sub303_meas_t", "fields": [{"name": "x", "type": "long"}, )"
                 R"({"name": "y", "type": {"type": "array", "items": "long"}}]}}}, )"
                 R"({"name": "height", "type": "long"}])";
        break;
    case 304:
        description = "Test Record 304 - Test U8 and U8 array.";
        fields = R"([{"name": "byte_array", "type": "bytes"}, )"
                 R"({"name": "byte_matrix", "type": {"type": "array", "items": "bytes"}}])";
        break;
    case 305:
        description = "Test Record - One Dimensional Array";
        fields = R"([{"name": "msecs", "type": {"type": "array", "items": "long"}}])";
        break;
    case 306:
        description = "Test Record - One Dimensional Array Linear Delta Encoding";
        fields = R"([{"name": "msecs", "type": {"type": "array", "items": "long"}}])";
        break;
    default:
        break;
    }
    std::string f = fields;
    // The first "}, " in the 303 list closes `real`, and the 3 skips past it. Reordering or
    // respacing that literal would move the insertion point.
    if (v2) // the newer writer's field, after `real`
        f.insert(f.find("}, ") + 3, R"({"name": "extra", "type": "long", "default": 0}, )");
    return std::string(R"({"type": "record", "name": "rec35_sub)") + std::to_string(subtype) +
           R"(", "namespace": "k01lib", "version": )" + std::to_string(version) + R"(, "description": ")" +
           description + R"(", "fields": )" + f + "}";
}

Bytes schema_bytes(std::uint32_t subtype, int version)
{
    const std::string s = schema_text(subtype, version);
    return Bytes(s.begin(), s.end());
}

// Returns what to send for x and updates the slot's prediction for the next call, so values must
// be passed in sending order. With method 1, a key of 10 sends 10, then 13 sends 3 and predicts
// 2*13-10=16, so a following 16 sends 0.
std::int64_t Predictor::code(std::size_t slot, std::int64_t x, int method, bool key)
{
    // New slots start at zero, so a delta for an unseen slot sends x itself. Growing comes before
    // the references below are taken, as a resize may move the storage.
    if (slot >= prediction_.size()) {
        prediction_.resize(slot + 1, 0);
        history_.resize(slot + 1, 0);
    }
    std::int64_t &p = prediction_[slot];
    std::int64_t &h = history_[slot];
    // Unsigned subtraction wraps instead of overflowing, and adding the prediction back modulo
    // 2^64 restores x even at the extremes.
    const std::int64_t sent = key ? x : std::int64_t(std::uint64_t(x) - std::uint64_t(p));
    if (key) {
        p = x;
        // Seeding the history with x makes the first linear step after a key start from zero
        // slope.
        h = method == 1 ? x : 0;
    } else if (method == 1) {
        p = std::int64_t(2 * std::uint64_t(x) - std::uint64_t(h));
        h = x;
    } else {
        p = x;
    }
    return sent;
}

// Element i always uses slot first_slot + i, so each position is predicted from the same position
// in earlier records, not from its neighbour.
Longs Predictor::code(const Longs &xs, int method, bool key, std::size_t first_slot)
{
    Longs out;
    for (std::size_t i = 0; i < xs.size(); ++i)
        out.push_back(code(first_slot + i, xs[i], method, key));
    return out;
}

namespace {

// Plain unsigned varint without zig-zag: 300 gives AC 02 here but D8 04 from put_long.
void put_leb128(Bytes &out, std::uint64_t v)
{
    while (v >= 0x80) {
        out.push_back(std::uint8_t(v | 0x80));
        v >>= 7;
    }
    out.push_back(std::uint8_t(v));
}

} // namespace

k0xgen::Record piece(std::uint64_t subtype, std::uint64_t subsubtype, unsigned code, const Bytes &bytes)
{
    // The piece code sits in bits 4-5 of the record's third member; code 3 gives 0x30.
    k0xgen::Record r{35, {}, std::uint8_t((code & 3) << 4)};
    put_leb128(r.body, subtype);
    put_leb128(r.body, subsubtype);
    r.body.insert(r.body.end(), bytes.begin(), bytes.end());
    return r;
}

std::vector<k0xgen::Record> pieces(std::uint64_t subtype, std::uint64_t subsubtype, const Bytes &payload,
                                   std::size_t piece_size)
{
    std::vector<k0xgen::Record> out;
    // A zero size would never advance the loop below.
    if (piece_size == 0)
        piece_size = 1;
    if (payload.size() <= piece_size) {
        out.push_back(piece(subtype, subsubtype, 0, payload));
        return out;
    }
    for (std::size_t at = 0; at < payload.size(); at += piece_size) {
        const std::size_t n = std::min(piece_size, payload.size() - at);
        // Codes are 0 whole, 1 first, 2 middle, 3 last. Ten bytes cut at 4 give pieces of 4, 4 and
        // 2 with codes 1, 2, 3. The first piece cannot also be the last, since a payload that fits
        // has returned above.
        const unsigned code = at == 0 ? 1 : at + n >= payload.size() ? 3 : 2;
        out.push_back(piece(subtype, subsubtype, code, Bytes(payload.begin() + long(at), payload.begin() + long(at + n))));
    }
    return out;
}

Bytes k04_file(const std::vector<k0xgen::Record> &records, unsigned kind)
{
    // Blocks of at most a few hundred kilobytes of records each.
    Bytes file = k0xgen::header_block(8, 77);
    std::vector<k0xgen::Record> batch;
    std::size_t bytes = 0;
    auto flush = [&] {
        if (batch.empty())
            return;
        const Bytes b = k0xgen::records_block(kind, batch);
        file.insert(file.end(), b.begin(), b.end());
        batch.clear();
        bytes = 0;
    };
    for (const k0xgen::Record &r : records) {
        // Each record is counted as its body plus 8 bytes. The check comes before adding, so a
        // single record above the limit gets a block to itself, and flush does nothing on an empty
        // batch.
        if (bytes + r.body.size() + 8 > 400000)
            flush();
        batch.push_back(r);
        bytes += r.body.size() + 8;
    }
    // Writes the records still waiting after the loop.
    flush();
    return file;
}

} // namespace rec35gen

namespace rec35gen {

std::vector<k0xgen::Record> fuzz_records(const std::uint8_t *data, std::size_t size)
{
    std::vector<k0xgen::Record> out;
    std::size_t at = 0;
    // Fewer than four trailing bytes cannot hold an entry header and are ignored.
    while (at + 4 <= size) {
        const std::uint8_t selector = data[at];
        const std::uint8_t code = data[at + 1];
        std::size_t n = std::size_t(data[at + 2]) | (std::size_t(data[at + 3]) << 8);
        at += 4;
        // The position moves on by the clipped length, so an entry claiming 5000 bytes leaves its
        // last 1000 to be parsed as further entries.
        n = std::min({n, std::size_t(4000), size - at});
        if (selector == 0xFF) {
            // The entry's bytes are skipped, not used; their offset is passed as the last
            // argument.
            out.push_back(k0xgen::record_of_length(21, 60, std::uint32_t(at)));
        } else {
            // The table has 33 entries, so selector 35 picks index 2, subtype 302.
            const std::uint64_t subtype = kFuzzSubtypes[selector % std::size(kFuzzSubtypes)];
            out.push_back(piece(subtype, (code >> 2) & 7, code & 3, Bytes(data + at, data + at + n)));
        }
        at += n;
    }
    return out;
}

// Inverse of one step of fuzz_records: code 2 with sub-subtype 1 packs to 6. Keep `bytes` within
// 4000, or the reader cuts it and takes the rest for new entries.
Bytes fuzz_entry(std::uint8_t selector, unsigned code, unsigned subsubtype, const Bytes &bytes)
{
    Bytes out;
    out.reserve(4 + bytes.size());
    out.push_back(selector);
    out.push_back(std::uint8_t((code & 3) | ((subsubtype & 7) << 2)));
    out.push_back(std::uint8_t(bytes.size()));
    out.push_back(std::uint8_t(bytes.size() >> 8));
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

} // namespace rec35gen
