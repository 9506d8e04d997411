// Synthetic DAT records and files for tests, benchmarks and fuzz corpora.
//
// Records are built field by field, little-endian, exactly as a receiver
// writes them; no receiver output is used anywhere.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "reader/k01_bytes.h"

namespace datgen {

using Bytes = std::vector<std::uint8_t>;

// Deterministic pseudo-random numbers (splitmix64), so fixtures are reproducible.
struct Rng {
    std::uint64_t state;
    explicit Rng(std::uint64_t seed) : state(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint32_t below(std::uint32_t n) { return n ? std::uint32_t(next() % n) : 0; }
    std::uint8_t byte() { return std::uint8_t(next()); }
    double real() { return double(next() >> 11) * 0x1.0p-53 * 2000.0 - 1000.0; }
};

// Little-endian record builder.
struct Writer {
    Bytes &out;
    void u8(std::uint64_t v) { out.push_back(std::uint8_t(v)); }
    void u16(std::uint64_t v) { put(v, 2); }
    void u32(std::uint64_t v) { put(v, 4); }
    void f32(float v) { put(std::bit_cast<std::uint32_t>(v), 4); }
    void f64(double v) { put(std::bit_cast<std::uint64_t>(v), 8); }
    void bytes(std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }
    void random_bytes(Rng &rng, std::size_t n) { for (std::size_t i = 0; i < n; ++i) out.push_back(rng.byte()); }
    // Byte by byte: inserting a small array range trips a false array-bounds
    // warning of GCC 12 in optimised builds.
    void put(std::uint64_t v, unsigned w)
    {
        for (unsigned i = 0; i < w; ++i)
            out.push_back(std::uint8_t(v >> (8 * i)));
    }
};

// Which records a kind names: a type and, for the types whose header byte 2
// is a subtype, the subtype.
struct RecordKind {
    std::uint8_t type;
    std::uint8_t subtype;
};

// The week-carrying types 5, 12, 19, 21, 25, 26 and 40, every layout the
// reader decodes. `week` goes into the week field.
std::span<const RecordKind> week_kinds();
void append_week_record(Bytes &out, RecordKind kind, std::uint16_t week, Rng &rng);

// Every other type with a decoded layout.
std::span<const RecordKind> other_kinds();
void append_other_record(Bytes &out, RecordKind kind, Rng &rng);

// Writes a complete DAT record: header (sync 116, length, subtype or length
// high byte, type) followed by `body`. The length is computed from the body.
void append_record(Bytes &out, std::uint8_t type, std::uint8_t subtype, const Bytes &body);

} // namespace datgen
