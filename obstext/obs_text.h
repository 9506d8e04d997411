// Observation text: RINEX 2.11, 2.12 and 3.00 to 3.05 observation epochs,
// plain and in the Compact RINEX form (1.0 for RINEX 2, 3.0 for RINEX 3).
//
// The writer turns one measurement epoch at a time into text: a header block
// whenever the set of observation types changes (the first one ends with END
// OF HEADER, later ones follow an event line with flag 4), the epoch line and
// one or more observation lines per satellite. The opening header lines of a
// file (version and type, program, marker, receiver, antenna, position) are
// the caller's.
//
// Work happens in two steps over one epoch table: k01_obs_fill_table maps the
// decoded epoch's signals onto observation indices of the catalogue, and
// k01_obs_write_table writes the table. The text goes into a caller's buffer
// of fixed capacity; an epoch that does not fit writes nothing and reports
// K01_OBS_OUTPUT_FULL, and the writer's memory (header lists, loss-of-lock
// counters, compact differences) is left as it was before the epoch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "k01/meas_epoch.h"

// Observation indices: four per signal slot of the catalogue (code, phase,
// Doppler, strength), the same index space for every system and version.
constexpr unsigned K01_OBS_SLOTS = 44;
constexpr unsigned K01_OBS_MAX_CODES = 4 * K01_OBS_SLOTS;
constexpr unsigned K01_OBS_SYSTEMS = 10;    // system indices (7 and 8 are never written)
constexpr unsigned K01_OBS_MAX_SATS = K01_MEAS_MAX_SVS;

// Output modes (the mode member of the converter state).
enum k01_obs_mode : std::uint8_t {
    K01_OBS_MODE_RECORD = 0, // rebuild the type-27 record (no text)
    K01_OBS_MODE_RINEX = 1,
    K01_OBS_MODE_BINEX = 2,  // not written: refused with K01_OBS_MODE_UNSUPPORTED
    K01_OBS_MODE_COMPACT = 3,
};

// Results of the writer. 9 is the pre-decoders' "working table could not be
// obtained"; the others are the writer's own.
enum k01_obs_result : std::uint8_t {
    K01_OBS_OK = 0,
    K01_OBS_NO_TABLE = 9,          // the writer's working memory could not be allocated
    K01_OBS_OUTPUT_FULL = 10,      // the epoch's text does not fit the output buffer
    K01_OBS_MODE_UNSUPPORTED = 11, // mode 2 (BINEX) or an unknown mode
    K01_OBS_BAD_VERSION = 12,      // a version other than 211, 212, 300 to 305
};

// Observation kinds of a catalogue entry.
constexpr std::uint8_t K01_OBS_KIND_PHASE = 0x01;
constexpr std::uint8_t K01_OBS_KIND_CODE = 0x02;
constexpr std::uint8_t K01_OBS_KIND_SNR = 0x04;
constexpr std::uint8_t K01_OBS_KIND_DOPPLER = 0x08;

// One observation of the epoch table.
typedef struct k01_obs_entry {
    double value;          // code in metres, phase in cycles (sign already inverted), Doppler in Hz
    std::uint16_t snr;     // 0.1 dB-Hz
    std::uint8_t ssDigit;  // signal-strength digit 1 to 9 (0: blank)
    std::uint8_t lli;      // loss-of-lock bits known from the epoch alone: bit 0 for a phase brought
                           // into the field by whole 1e9 cycles, bit 1 half-cycle ambiguity, bit 2
                           // anti-spoofing in version 2; the slip bit 0 is the writer's
    std::uint8_t slip;     // slip counter of a phase, for the loss-of-lock bit
    std::uint8_t noDiff;   // the phase may not be differenced: always a loss of lock
    std::uint8_t kind;     // K01_OBS_KIND_CODE, _PHASE or _SNR
    std::uint8_t filled;
} k01_obs_entry_t;

// Observations of one signal of an epoch that the version cannot represent.
typedef struct k01_obs_lost {
    std::uint8_t sys, blockType, trackType;
    std::uint8_t count;
} k01_obs_lost_t;

// How a fill mapped one satellite's signals onto observation indices, kept
// per position of the epoch's satellites: the next epoch mostly has the same
// satellite with the same signals at that position, and then takes the same
// observations without looking its signals up and ranking them again. Only
// a mapping in which every offered value fitted its field is kept.
typedef struct k01_obs_sat_plan {
    // What the mapping depends on: the satellite and, per signal, its band,
    // tracking type and the observations it offers (bit 0 code, 1 phase,
    // 2 Doppler).
    std::uint8_t valid;
    std::uint8_t rt_sattype, svId, numMeas;
    std::uint8_t block[K01_MEAS_MAX_SIGNALS], track[K01_MEAS_MAX_SIGNALS], offers[K01_MEAS_MAX_SIGNALS];
    // The mapping: the signals the version has codes for (bits), the
    // observations taken (index and signal), those left out per signal, and
    // the indices taken as bits.
    std::uint8_t mapped;
    std::uint8_t count;
    std::uint8_t idx[K01_MEAS_MAX_SIGNALS * 4], signal[K01_MEAS_MAX_SIGNALS * 4];
    std::uint8_t lost[K01_MEAS_MAX_SIGNALS];
    std::uint64_t present[(K01_OBS_MAX_CODES + 63) / 64];
} k01_obs_sat_plan_t;

// The working table of one epoch: the satellites the version can write and,
// per system, the observation indices present, in index order; and the
// observations left out, per signal, for the writer's report.
typedef struct k01_obs_table {
    std::uint16_t weekNum;
    double receiveTime;   // ms of the week
    float clkOffset;      // ms
    std::uint8_t numSats;
    std::uint8_t satNum[K01_OBS_MAX_SATS];
    std::uint8_t sysIndex[K01_OBS_MAX_SATS];
    std::uint8_t antenna[K01_OBS_MAX_SATS];
    std::uint8_t obsCount[K01_OBS_SYSTEMS];
    std::uint8_t obsList[K01_OBS_SYSTEMS][K01_OBS_MAX_CODES];
    k01_obs_entry_t entry[K01_OBS_MAX_SATS][K01_OBS_MAX_CODES];
    // The entries of each row that the last fill set: the next fill clears
    // those alone (a row has K01_OBS_MAX_CODES entries, an epoch's satellite
    // sets at most four per signal).
    std::uint8_t setCount[K01_OBS_MAX_SATS];
    std::uint8_t setIdx[K01_OBS_MAX_SATS][K01_MEAS_MAX_SIGNALS * 4];
    unsigned numLost;
    k01_obs_lost_t lost[K01_OBS_MAX_SATS * K01_MEAS_MAX_SIGNALS];
    // The mappings of the last fills (see k01_obs_sat_plan), made under these
    // settings (planVersion 0: none yet).
    std::uint16_t planVersion;
    std::uint8_t planCatalogue, planDoppler;
    k01_obs_sat_plan_t plan[K01_OBS_MAX_SATS];
} k01_obs_table_t;
static_assert(K01_OBS_MAX_CODES <= 256, "an entry's index is kept in a byte");
static_assert(K01_MEAS_MAX_SIGNALS <= 8, "a plan keeps a bit per signal in a byte");

struct k01_obs_memory; // heavy state, allocated on first use
struct k01_obs_survey; // the whole-file survey (k01/k01.h)

// The writer settings and memory. Zero-filled, then set by the caller (or by
// k01_obs_writer_setup); k01_obs_writer_release frees the memory.
typedef struct k01_obs_writer {
    std::uint8_t mode;
    std::uint16_t version;        // 211, 212, 300 to 305
    std::uint8_t firstHeader;     // 1 while the first header is still to be written
    std::uint32_t headerInterval; // ms for the INTERVAL line; 0 omits it
    std::uint8_t catalogue;       // which catalogue of the version (0, 1, 2 for version 3)
    std::uint8_t doppler;         // 1: Doppler observations are written
    char obsCodeText[K01_OBS_MAX_CODES][4];
    std::uint8_t headerCount[K01_OBS_SYSTEMS];
    std::uint8_t headerTypes[K01_OBS_SYSTEMS][K01_OBS_MAX_CODES];
    unsigned headerTotal;
    // Non-zero once k01_obs_write_header declared the whole file's lists (in
    // headerCount/headerTypes): every epoch is then laid out by them and no
    // header block follows. 2 until the first epoch after the header.
    std::uint8_t wholeFile;
    k01_obs_memory *memory;
} k01_obs_writer_t;

// Whether the writer has layouts for RINEX version `version` (× 100).
bool obsVersionSupported(unsigned version);

// The observation code of index `idx` for system index `sys` under the
// writer's version ("C1C", "D5X"; "C1", "P2" for version 2); empty when none.
const char *obsCodeText(const k01_obs_writer_t *w, unsigned sys, unsigned idx);

// Sets mode, version, the first-header flag, the INTERVAL value and the codes
// of the catalogue (0 and 2 the codes of the version; for version 3, 1 writes
// the BeiDou B1I signal as C1I/L1I/S1I whatever the version). Doppler is off.
// The report counts start again.
// Returns K01_OBS_OK, K01_OBS_BAD_VERSION or K01_OBS_MODE_UNSUPPORTED.
int k01_obs_writer_setup(k01_obs_writer_t *w, unsigned mode, unsigned version,
                         std::uint32_t intervalMs, unsigned catalogue);
void k01_obs_writer_release(k01_obs_writer_t *w);
// Returns the writer's memory, when it has any, to what it held when it was
// allocated, keeping it allocated: after k01_obs_writer_setup the writer
// writes a new stream exactly as a writer with fresh memory does. Only the
// parts an epoch ever wrote are cleared (the memory is over a megabyte).
void k01_obs_writer_clear(k01_obs_writer_t *w);

// The writer's epoch table (allocated with the writer's memory), or none when
// the memory cannot be allocated.
k01_obs_table_t *k01_obs_writer_table(k01_obs_writer_t *w);

// Room for one epoch on its way from a compressed record to text: the
// rebuilt type-27 record and the epoch decoded from it (the compressed
// decoders' text modes). Allocated with the writer's memory.
struct k01_obs_scratch {
    std::uint8_t record[4096];
    k01_meas_epoch_t epoch;
};
// The writer's scratch, or none when the memory cannot be allocated.
k01_obs_scratch *k01_obs_writer_scratch(k01_obs_writer_t *w);

// Fills `t` from a decoded epoch under the writer's version and catalogue.
void k01_obs_fill_table(const k01_obs_writer_t *w, const k01_meas_epoch_t *epoch, k01_obs_table_t *t);
// After the writer's table was filled from `epoch`: notes it (a copy of the
// epoch), so that writing an epoch of the same bytes next, under the same
// settings, takes the table as it is (the survey and then the text of one
// epoch fill once). Handing the table out or writing forgets it.
void obsKeepFill(k01_obs_writer_t *w, const k01_meas_epoch_t *epoch);
// After a whole-file header: lays `t` out by the declared lists.
void obsUseDeclaredLists(const k01_obs_writer_t *w, k01_obs_table_t *t);

// k01_obs_survey_add; with `keep` false the fill is not noted (no copy of
// the epoch), for a caller that writes the epoch next with
// obsWriteFilled and so needs no comparison of its bytes.
int obsSurveyAdd(k01_obs_survey *s, k01_obs_writer_t *w, const k01_meas_epoch_t *epoch, bool keep);
// Writes the epoch whose fill the writer's table holds (the survey's, just
// before with the same writer), as k01_obs_write_epoch writes that epoch. A
// failed write leaves the table as it was, so it may be written again.
int obsWriteFilled(k01_obs_writer_t *w, char *out, std::size_t cap, std::size_t *len);

// Appends the text of the epoch in `t` to out[*len ... cap). On success *len
// grows by the text written; on failure it is unchanged.
int k01_obs_write_table(k01_obs_writer_t *w, const k01_obs_table_t *t, char *out, std::size_t cap,
                        std::size_t *len);

// ---- building blocks, exposed for the tests ----

// The size of the writer's memory, to compare a cleared one with fresh.
std::size_t k01_obs_memory_size();

// The thousandths of `v` exactly as "%.3f" rounds them (the decimal value of
// the double, ties to even). False for values whose "%14.3f" text would not
// fit 14 characters, and for NaN and infinities.
// Inline: every field of every epoch comes through here.
inline bool obsThousandths(double v, std::int64_t *q, bool *negative)
{
    // Largest thousandths whose text fits 14 characters: 9999999999.999 and,
    // with the sign, -999999999.999.
    constexpr std::int64_t kMaxPositive = 9999999999999LL;
    constexpr std::int64_t kMaxNegative = 999999999999LL;
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const bool neg = (bits >> 63) != 0;
    const unsigned biased = unsigned(bits >> 52) & 0x7FF;
    std::uint64_t mant = bits & ((std::uint64_t(1) << 52) - 1);
    if (biased == 0x7FF)
        return false; // NaN or infinity
    int e;
    if (biased == 0) {
        e = -1074; // subnormal
    } else {
        mant |= std::uint64_t(1) << 52;
        e = int(biased) - 1075;
    }
    std::uint64_t t;
    if (e >= 0) {
        // An integer of at least 2^52: far beyond the 14 characters.
        if (mant != 0)
            return false;
        t = 0;
    } else {
        const std::uint64_t p = mant * 1000; // below 2^63
        const unsigned s = unsigned(-e);
        if (s >= 64) {
            t = 0; // below half a thousandth
        } else {
            t = p >> s;
            const std::uint64_t rem = p & ((std::uint64_t(1) << s) - 1);
            const std::uint64_t half = std::uint64_t(1) << (s - 1);
            // Without branches: the rounding and the sign are as good as random.
            t += std::uint64_t(rem > half) | (std::uint64_t(rem == half) & t & 1);
        }
    }
    if (t > std::uint64_t(kMaxPositive) - std::uint64_t(neg) * std::uint64_t(kMaxPositive - kMaxNegative))
        return false;
    *q = std::int64_t(t);
    *negative = neg;
    return true;
}

// Writes the decimal digits of `u` backwards so that they end just before
// `end` (at most 20 of them) and returns where they start.
char *obsWriteDigits(std::uint64_t u, char *end);

// Writes thousandths from obsThousandths as "%14.3f" writes their value.
void obsWriteThousandths(std::int64_t t, bool negative, char *out);

// Writes seconds `v` as "%11.7f" would into out[0..11); false (nothing
// written) unless 0 <= v < 99.5. Integer arithmetic only.
bool obsWriteSeconds(double v, char *out);

// Writes `v` as "%14.3f" would into out[0..14); false (nothing written) when
// the text would need more than 14 characters. Integer arithmetic only.
bool formatObsValue(double v, char *out);

// System index of an rt_sattype and its RINEX letter (0 for none).
unsigned obsSystemIndex(unsigned rt_sattype);
char obsSystemLetter(unsigned sysIndex);
// RINEX satellite number of svId in system index `sys`.
unsigned obsSatelliteNumber(unsigned sys, unsigned svId);
// Whether version `version` writes system index `sys`.
bool obsSystemAllowed(unsigned version, unsigned sys);
// Signal-strength digit of `snr` (0.1 dB-Hz) for a version and tracking type.
unsigned obsSignalDigit(unsigned version, unsigned snr, unsigned trackType);
// Calendar time of a GPS week and ms of the week (no leap seconds).
struct k01_obs_time {
    int year, month, day, hour, minute;
    double seconds;
};
k01_obs_time obsCalendarTime(unsigned week, double receiveTimeMs);
