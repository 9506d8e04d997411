// The text modes of the compressed measurement decoders: a file of
// compressed epochs (types 36 to 39) decoded straight into RINEX or Compact
// RINEX text gives exactly the text that the public writer writes for the
// same epochs stored as plain type-27 records, and the standard Compact RINEX
// decompressor restores the plain text from the compact one. Mode 2 (BINEX)
// is refused, and text that does not fit the output is a failure that
// changes nothing.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expand/compressed_epochs.h"
#include "tests/gen/compressed_epochs_writer.h"
#include "tests/k0x_fixture.h"
#include "tests/rinex_test_util.h"

#if defined(K01RINEX_PATH)

namespace {

using k0xgen::Bytes;

std::uint8_t decodeCompressed(k01_compressed_state &c, unsigned type, const k01_record_image &in, std::uint8_t *out,
                              std::uint16_t *length)
{
    switch (type) {
    case 38: return decodeKeyEpoch(in.bytes, in.length, out, length, &c.refEpoch, &c.predEpoch, &c.work, &c.conv);
    case 39: return decodePhaseEpoch(in.bytes, in.length, out, length, &c.refEpoch, &c.predEpoch, &c.work, &c.conv);
    default:
        return decodeDeltaEpoch(in.bytes, in.length, out, length, &c.refEpoch, &c.predEpoch, &c.work, &c.conv,
                                type == 36);
    }
}

struct DecoderText {
    std::string text;
    std::map<unsigned, unsigned> types; // compressed records decoded, by type
    unsigned retried = 0;               // records given again after K01_MEAS_OUTPUT_FULL
    std::vector<std::size_t> lengths;   // text of each record
};

// Every compressed epoch of a K0x file written by the decoders in a text
// mode, with the converter state of the reader that frames the file (so the
// reader releases the writer's memory), or with `own`, a state of the
// caller's restarted for the file. An output of `capacity` bytes; a record
// whose text does not fit is given again with the largest output.
DecoderText decoderText(const Bytes &file, int kind, unsigned mode, unsigned version, std::uint16_t capacity = 0xFFFF,
                        k01_compressed_state *own = nullptr)
{
    DecoderText r;
    K0xFile f(file);
    if (own)
        k01_compressed_state_restart(own);
    k01_compressed_state &c = own ? *own : f.r->compressed;
    EXPECT_EQ(K01_OBS_OK, k01_obs_writer_setup(&c.conv.text, mode, version, 1000, 0));
    c.conv.mode = std::uint8_t(mode);
    c.conv.options = *k01_reader_options(f.r); // what k01rinex's reader uses
    std::vector<std::uint8_t> out(0xFFFF);
    for (unsigned calls = 0; calls < 1000000; ++calls) {
        k01_status st = 0;
        const std::int16_t type = f.frame(st, kind == K01_FILE_K00 ? 0 : 1);
        if (type < 0) {
            EXPECT_EQ(K01_END_OF_INPUT, st);
            break;
        }
        if (type < 36 || type > 39)
            continue;
        ++r.types[unsigned(type)];
        // Records carry a checksum except in compact blocks, as the reader checks them.
        c.conv.checksumCheck = !k01_is_compact_mode(f.r->blocks.block_mode);
        std::uint16_t length = capacity;
        std::uint8_t status = decodeCompressed(c, unsigned(type), f.r->blocks.record_image, out.data(), &length);
        if (status == K01_MEAS_OUTPUT_FULL) {
            EXPECT_EQ(0, length);
            ++r.retried;
            length = 0xFFFF;
            status = decodeCompressed(c, unsigned(type), f.r->blocks.record_image, out.data(), &length);
        }
        EXPECT_EQ(0, status) << "record type " << type;
        r.lengths.push_back(length);
        r.text.append(reinterpret_cast<const char *>(out.data()), length);
    }
    return r;
}

const char *versionText(unsigned version) { return version == 211 ? "2.11" : version == 212 ? "2.12" : version == 302 ? "3.02" : "3.03"; }

// The public writer's text of the plain twin's epochs, written one by one
// (the text the decoders' modes write: a header block whenever the set of
// observation types changes), and the opening lines a caller puts before it
// (Compact RINEX's two CRINEX lines and the version line). k01rinex itself
// writes a whole-file header; its compressed and plain inputs are compared
// in the program's own tests.
struct ProgramText {
    std::string opening, text;
};

ProgramText writerText(const Bytes &file, unsigned version, bool compact)
{
    ProgramText r;
    const bool v2 = version < 300;
    if (compact)
        r.opening = std::string(v2 ? "1.0" : "3.0") +
                    "                 COMPACT RINEX FORMAT                    CRINEX VERS   / TYPE\n"
                    "writer test                                                 CRINEX PROG / DATE\n";
    r.opening += std::string("     ") + versionText(version) +
                 "           OBSERVATION DATA    M                   RINEX VERSION / TYPE\n";
    std::vector<std::uint8_t> bytes(file.begin(), file.end());
    std::FILE *in = fmemopen(bytes.data(), bytes.size(), "rb");
    k01_reader_t *reader = k01_reader_create();
    k01_obs_writer_t *w = k01_obs_writer_create(compact ? 3 : 1, version, 1000, 0, nullptr);
    std::vector<char> out(1 << 20);
    for (unsigned calls = 0; calls < 1000000; ++calls) {
        std::uint16_t type = 0;
        k01_status st = 0;
        const std::uint16_t n = k01_read_record(reader, K01_FILE_K04, in, &type, &st);
        if (st == K01_END_OF_INPUT)
            break;
        if (n == 0 || st != 0 || type != 27)
            continue;
        std::size_t len = 0;
        EXPECT_EQ(0, k01_obs_write_epoch(w, static_cast<const k01_meas_epoch_t *>(k01_reader_record(reader, 27, nullptr)),
                                         out.data(), out.size(), &len));
        r.text.append(out.data(), len);
    }
    k01_obs_writer_destroy(w);
    k01_reader_destroy(reader);
    std::fclose(in);
    return r;
}

// The first line where two texts part, for a failure message.
std::string firstDifference(const std::string &a, const std::string &b)
{
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    const std::size_t start = a.rfind('\n', i) == std::string::npos ? 0 : a.rfind('\n', i) + 1;
    const auto line = [&](const std::string &t) { return t.substr(start, t.find('\n', start) - start); };
    return "at byte " + std::to_string(i) + ":\n  " + line(a) + "\n  " + line(b);
}

struct Series {
    std::string what;
    k0xgen::CompressedSeries series;
};

const std::vector<Series> &allSeries()
{
    static const std::vector<Series> s = [] {
        std::vector<Series> r;
        // Ten minutes of 1 Hz epochs: 24 satellites of six systems, 3 signals.
        r.push_back({"realistic", k0xgen::realistic_compressed_series(24, 3, 600, 60)});
        // Random epochs: satellites coming and going (header changes), the
        // three BeiDou numberings, clock blocks, every compressed form.
        // Six random series chosen from sixty, each time the one that most
        // raises the count of the rarest form (which seeds give which forms
        // depends on the compiler's order of evaluation in the generator,
        // so it is counted, not assumed).
        std::vector<k0xgen::CompressedSeries> pool;
        std::vector<std::map<unsigned, unsigned>> counts;
        for (std::uint64_t seed = 1; seed <= 60; ++seed) {
            pool.push_back(k0xgen::random_compressed_series(seed, 60, 20));
            counts.emplace_back();
            for (const k0xgen::CompressedRecord &c : pool.back().records)
                ++counts.back()[c.type];
        }
        std::map<unsigned, unsigned> types;
        const auto rarest = [&](const std::map<unsigned, unsigned> &add) {
            unsigned m = ~0u;
            for (unsigned type : {36u, 37u, 38u, 39u}) {
                const auto b = add.find(type);
                m = std::min(m, types[type] + (b == add.end() ? 0u : b->second));
            }
            return m;
        };
        std::vector<bool> taken(pool.size(), false);
        for (unsigned round = 0; round < 6; ++round) {
            std::size_t best = pool.size();
            for (std::size_t k = 0; k < pool.size(); ++k)
                if (!taken[k] && (best == pool.size() || rarest(counts[k]) > rarest(counts[best])))
                    best = k;
            taken[best] = true;
            for (const auto &[type, n] : counts[best])
                types[type] += n;
            r.push_back({"random " + std::to_string(best + 1), std::move(pool[best])});
        }
        const auto shortOf = [&](unsigned type) { return types[type] < 12; };
        for (unsigned type : {36u, 37u, 38u, 39u})
            EXPECT_FALSE(shortOf(type)) << type << ": " << types[type];
        return r;
    }();
    return s;
}

// The decoders' text of the compressed file equals the public writer's text
// of the plain twin byte for byte, K04 (compact blocks, no carried checksums) and
// K00 (full records with their checksums).
TEST(RinexCompressedText, CompressedEpochsGiveTheTextOfTheirPlainTwin)
{
    std::map<unsigned, unsigned> types;
    for (const Series &s : allSeries()) {
        const Bytes plain = k0xgen::plain_k04(s.series, 32);
        const struct {
            const char *kind;
            int fileKind;
            Bytes compressed;
        } files[] = {
            {"K04", K01_FILE_K04, k0xgen::compressed_k04(s.series, 32)},
            {"K00", K01_FILE_K00, k0xgen::compressed_k00(s.series)},
        };
        for (unsigned version : {211u, 212u, 302u, 303u}) {
            for (unsigned mode : {1u, 3u}) {
                // A version may have none of a random series' systems: its text is then empty.
                const ProgramText want = writerText(plain, version, mode == 3);
                for (const auto &f : files) {
                    SCOPED_TRACE(s.what + ", " + f.kind + ", version " + std::to_string(version) +
                                 ", mode " + std::to_string(mode));
                    const DecoderText got = decoderText(f.compressed, f.fileKind, mode, version);
                    EXPECT_TRUE(got.text == want.text) << firstDifference(got.text, want.text);
                    for (const auto &[type, n] : got.types)
                        types[type] += n;

                }
            }
        }
    }
    for (unsigned type : {36u, 37u, 38u, 39u})
        EXPECT_GE(types[type], 15u) << type;
}

// An output just below the median text length: every record whose text does not fit
// fails with K01_MEAS_OUTPUT_FULL and changes nothing, so giving it again
// with a larger output continues the text exactly.
TEST(RinexCompressedText, TextThatDoesNotFitChangesNothing)
{
    for (unsigned version : {211u, 303u}) {
        for (unsigned mode : {1u, 3u}) {
            SCOPED_TRACE("version " + std::to_string(version) + ", mode " + std::to_string(mode));
            // Of the random series, the one with the most epochs that write
            // text (some have no system of version 2.11).
            Bytes file;
            DecoderText whole;
            std::vector<std::size_t> lengths; // of the epochs that write text
            for (std::size_t k = 1; k < allSeries().size(); ++k) {
                Bytes f = k0xgen::compressed_k00(allSeries()[k].series);
                DecoderText w = decoderText(f, K01_FILE_K00, mode, version);
                std::vector<std::size_t> l;
                for (std::size_t n : w.lengths)
                    if (n > 0)
                        l.push_back(n);
                if (l.size() > lengths.size()) {
                    file = std::move(f);
                    whole = std::move(w);
                    lengths = std::move(l);
                }
            }
            ASSERT_GT(lengths.size(), 8u);
            std::sort(lengths.begin(), lengths.end());
            // One byte short of the median: at least half of them do not fit.
            const DecoderText small = decoderText(file, K01_FILE_K00, mode, version,
                                                  std::uint16_t(lengths[lengths.size() / 2] - 1));
            EXPECT_GE(small.retried, lengths.size() / 2);
            EXPECT_LE(small.retried, lengths.size());
            EXPECT_TRUE(small.text == whole.text);
        }
    }
}

// A state kept across files (its writer's memory cleared, not freed) writes
// each file exactly as a new state does, and the cleared memory is byte for
// byte the memory of a new writer. The realistic series (24 satellites)
// goes first, so the random ones after it would see what it left behind.
TEST(RinexCompressedText, RestartedStateWritesTheNextFileAsANewOne)
{
    for (unsigned version : {211u, 303u}) {
        for (unsigned mode : {1u, 3u}) {
            SCOPED_TRACE("version " + std::to_string(version) + ", mode " + std::to_string(mode));
            k01_compressed_state kept{};
            k01_obs_writer_t fresh{};
            ASSERT_NE(nullptr, k01_obs_writer_table(&fresh));
            k01_obs_writer_clear(&fresh); // the memory as allocated
            for (std::size_t k = 0; k < allSeries().size(); ++k) {
                SCOPED_TRACE(allSeries()[k].what);
                const Bytes file = k0xgen::compressed_k00(allSeries()[k].series);
                const DecoderText got = decoderText(file, K01_FILE_K00, mode, version, 0xFFFF, &kept);
                EXPECT_TRUE(got.text == decoderText(file, K01_FILE_K00, mode, version).text);
                k01_obs_writer_clear(&kept.conv.text);
                ASSERT_NE(nullptr, kept.conv.text.memory);
                EXPECT_EQ(0, std::memcmp(kept.conv.text.memory, fresh.memory, k01_obs_memory_size()));
            }
            k01_obs_writer_release(&kept.conv.text);
            k01_obs_writer_release(&fresh);
        }
    }
}

#if defined(K01_ORACLE_BIN)
// The standard decompressor turns the decoders' Compact RINEX text (behind
// the opening lines) into the writer's plain text of the plain twin.
TEST(RinexCompressedText, DecompressorRestoresThePlainTextFromTheDecodersCompactText)
{
    const RinexTempDir dir;
    for (const Series &s : allSeries()) {
        const Bytes plain = k0xgen::plain_k04(s.series, 32);
        const Bytes compressed = k0xgen::compressed_k04(s.series, 32);
        for (unsigned version : {211u, 303u}) {
            SCOPED_TRACE(s.what + ", version " + std::to_string(version));
            const ProgramText rnx = writerText(plain, version, false);
            if (rnx.text.empty())
                continue; // none of the series' systems in this version
            const ProgramText crxOpening = writerText(plain, version, true);
            const std::string crx = dir.path() + "/decoded.crx", back = dir.path() + "/decoded.rnx";
            rinex_write_file(crx, crxOpening.opening + decoderText(compressed, K01_FILE_K04, 3, version).text);
            ASSERT_EQ(0, rinex_run(std::string(K01_ORACLE_BIN) + "/crx2rnx - < " + crx + " > " + back));
            const std::vector<std::string> want = rinex_lines(rnx.opening + rnx.text);
            const std::vector<std::string> got = rinex_lines(rinex_slurp(back));
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ(got[i], want[i]) << "line " << i;
        }
    }
}
#else
TEST(RinexCompressedText, DecompressorRestoresThePlainTextFromTheDecodersCompactText)
{
    GTEST_SKIP() << "the Compact RINEX tools are absent (../shared/oracles/rnxcmp); not checked";
}
#endif

} // namespace

#endif // K01RINEX_PATH
