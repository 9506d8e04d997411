// The epoch table: a decoded measurement epoch mapped onto RINEX satellites
// and observation indices.
//
// Satellites of systems the version cannot write (and of the two systems
// without a RINEX letter) are left out, and so is a second satellite with the
// same RINEX name in one epoch (a second antenna): a RINEX epoch names each
// satellite once, and the compact form pairs satellites by name. Every
// observation left out is counted for the signal it belongs to.
//
// Where two signals of a satellite fill the same observation (version 2 has
// one L2 for P(Y) and L2C; version 3 alternate tracking types of one code),
// the catalogue's rank decides, never the order in which they were decoded.
#include <cmath>
#include <cstring>

#include "obstext/obs_catalogue.h"
#include "obstext/obs_text.h"

namespace {

// System index per rt_sattype 0 to 10; other codes are GPS.
constexpr std::uint8_t kSystemIndex[11] = {0, 1, 2, 3, 4, 5, 7, 5, 8, 6, 5};
constexpr char kLetters[K01_OBS_SYSTEMS + 1] = "GSREJCI\0\0\0";

// Version-2 signal-strength thresholds in 0.1 dB-Hz for digits 1 to 9:
// column 0 for most tracking types, column 1 for tracking type 2.
constexpr std::uint16_t kSnrThreshold[2][9] = {
    {300, 310, 320, 340, 350, 380, 410, 450, 480},
    {100, 120, 130, 140, 150, 200, 250, 300, 340},
};

} // namespace

unsigned obsSystemIndex(unsigned rt_sattype)
{
    return rt_sattype <= 10 ? kSystemIndex[rt_sattype] : 0;
}

char obsSystemLetter(unsigned sysIndex)
{
    return sysIndex < K01_OBS_SYSTEMS ? kLetters[sysIndex] : 0;
}

unsigned obsSatelliteNumber(unsigned sys, unsigned svId)
{
    if (sys == 1)
        return (svId - 100) & 0xFF;
    if (sys == 4)
        return (svId + 64) & 0xFF;
    return svId;
}

bool obsSystemAllowed(unsigned version, unsigned sys)
{
    // QZSS from 3.02, BeiDou (Compass) from 3.01, IRNSS from 3.03; the
    // unofficial 2.12 has QZSS and BeiDou.
    switch (sys) {
    case 0: case 1: case 2: case 3: return true;
    case 4: return version == 212 || version >= 302;
    case 5: return version == 212 || version >= 301;
    case 6: return version >= 303;
    default: return false;
    }
}

namespace {

// Version 3: a digit per 6 dB-Hz, 1 to 9.
inline unsigned signalDigitV3(unsigned snr)
{
    const unsigned d = snr / 60;
    return d < 1 ? 1 : d > 9 ? 9 : d;
}

} // namespace

unsigned obsSignalDigit(unsigned version, unsigned snr, unsigned trackType)
{
    if (version >= 300)
        return signalDigitV3(snr);
    const std::uint16_t *t = kSnrThreshold[trackType == 2 ? 1 : 0];
    if (snr >= t[8])
        return 9;
    unsigned d = 1;
    for (unsigned k = 1; k < 9; ++k)
        if (snr >= t[k])
            d = k + 1;
    return d;
}

namespace {

// The step that brings a phase back into the field.
constexpr double kPhaseStep = 1e9;

// One observation a signal offers: its index, the row's rank and whether it
// takes the place.
struct Candidate {
    std::uint8_t signal;
    std::uint8_t kind; // K01_OBS_KIND_*
    std::uint16_t idx;
    unsigned rank;
};

void countLost(k01_obs_table_t *t, unsigned sys, const k01_meas_data_t &m, unsigned n)
{
    if (n == 0)
        return;
    k01_obs_lost_t &l = t->lost[t->numLost++];
    l.sys = std::uint8_t(sys);
    l.blockType = m.blockType;
    l.trackType = m.trackType;
    l.count = std::uint8_t(n);
}

// The observations a signal has: code, phase, Doppler (when written), strength.
unsigned observationCount(const k01_obs_writer_t *w, const k01_meas_data_t &m)
{
    return (m.range != 0.0) + (m.phase != 0.0) + 1 +
           (w->doppler && (m.measFlags & K01_MEAS_DOPPLER_VALID) != 0);
}

bool fits(double v)
{
    // Well inside the field: no rounding can take it out (NaN is not).
    if (v > -999999999.0 && v < 9999999999.0)
        return true;
    std::int64_t q;
    bool neg;
    return obsThousandths(v, &q, &neg);
}

} // namespace

void k01_obs_fill_table(const k01_obs_writer_t *w, const k01_meas_epoch_t *epoch, k01_obs_table_t *t)
{
    const unsigned version = w->version;
    const bool v2 = version < 300;
    const k01_obs_signal_finder finder = obsSignalFinder(version, w->catalogue);
    // The observation indices present per list, and the satellites taken
    // (system index × 100 + number), as bits: an epoch tests and sets them
    // per observation and satellite, and reads the lists off in index order.
    constexpr unsigned kWords = (K01_OBS_MAX_CODES + 63) / 64;
    std::uint64_t present[K01_OBS_SYSTEMS][kWords] = {};
    std::uint64_t taken[(K01_OBS_SYSTEMS * 100 + 63) / 64] = {};
    // The candidate that fills each index of the satellite at hand; back to
    // none after each satellite.
    constexpr std::uint8_t kNone = 0xFF;
    std::uint8_t best[K01_OBS_MAX_CODES];
    std::memset(best, kNone, sizeof best);

    t->weekNum = epoch->weekNum;
    t->receiveTime = epoch->receiveTime;
    t->clkOffset = epoch->clkOffset;
    t->numSats = 0;
    t->numLost = 0;
    const unsigned nsv = epoch->numSvs < K01_MEAS_MAX_SVS ? epoch->numSvs : K01_MEAS_MAX_SVS;
    for (unsigned i = 0; i < nsv; ++i) {
        const k01_meas_sv_t &sv = epoch->sv[i];
        const unsigned sys = obsSystemIndex(sv.rt_sattype);
        const unsigned nmeas = sv.numMeas < K01_MEAS_MAX_SIGNALS ? sv.numMeas : K01_MEAS_MAX_SIGNALS;
        const unsigned num = obsSatelliteNumber(sys, sv.svId);
        const unsigned key = sys * 100 + num;
        // Two digits for the number; a second satellite of the same name is
        // not written.
        const bool writable =
            obsSystemAllowed(version, sys) && num <= 99 && !(taken[key / 64] >> (key % 64) & 1);
        if (!writable) {
            for (unsigned j = 0; j < nmeas; ++j)
                countLost(t, sys, sv.meas[j], observationCount(w, sv.meas[j]));
            continue;
        }

        // Every observation each signal offers, with the rank of its row.
        Candidate cand[K01_MEAS_MAX_SIGNALS * 4];
        unsigned nc = 0;
        unsigned lost[K01_MEAS_MAX_SIGNALS] = {};
        for (unsigned j = 0; j < nmeas; ++j) {
            const k01_meas_data_t &m = sv.meas[j];
            unsigned rank = 0;
            const k01_obs_catalogue_row *r = obsFindSignal(finder, sys, m.blockType, m.trackType, &rank);
            if (!r) {
                lost[j] = observationCount(w, m);
                continue;
            }
            const auto offer = [&](std::uint8_t kind, unsigned idx, bool has, bool ok) {
                if (!has)
                    return;
                if (!ok)
                    ++lost[j]; // a value beyond the field
                else
                    cand[nc++] = {std::uint8_t(j), kind, std::uint16_t(idx), rank};
            };
            offer(K01_OBS_KIND_CODE, 4u * r->rangeSlot + K01_SLOT_CODE, m.range != 0.0, fits(m.range));
            // A phase beyond the field is brought back by whole 1e9 cycles.
            offer(K01_OBS_KIND_PHASE, 4u * r->phaseSlot + K01_SLOT_PHASE, m.phase != 0.0,
                  std::fabs(m.phase) < 1e18);
            offer(K01_OBS_KIND_DOPPLER, 4u * r->phaseSlot + K01_SLOT_DOPPLER,
                  w->doppler && (m.measFlags & K01_MEAS_DOPPLER_VALID) != 0, fits(double(m.doppler)));
            offer(K01_OBS_KIND_SNR, 4u * r->phaseSlot + K01_SLOT_SNR, true, true);
        }

        const unsigned s = t->numSats;
        k01_obs_entry_t *row = t->entry[s];
        // Only what the row's last fill set needs clearing: every other entry
        // is still as zero as the table was allocated.
        for (unsigned k = 0; k < t->setCount[s]; ++k)
            row[t->setIdx[s][k]] = {};
        t->setCount[s] = 0;
        // Per index the winning candidate: the lowest rank, of equal ranks
        // the first offered.
        for (unsigned c = 0; c < nc; ++c) {
            std::uint8_t &b = best[cand[c].idx];
            if (b == kNone || cand[c].rank < cand[b].rank)
                b = std::uint8_t(c);
        }
        bool observed = false;
        for (unsigned c = 0; c < nc; ++c) {
            const Candidate &x = cand[c];
            const bool wins = best[x.idx] == c;
            if (!wins) {
                ++lost[x.signal];
                continue;
            }
            observed = true;
            const k01_meas_data_t &m = sv.meas[x.signal];
            k01_obs_entry_t &e = row[x.idx];
            e = {};
            t->setIdx[s][t->setCount[s]++] = std::uint8_t(x.idx);
            e.kind = x.kind;
            e.filled = 1;
            present[v2 ? 0 : sys][x.idx / 64] |= std::uint64_t(1) << (x.idx % 64);
            if (x.kind == K01_OBS_KIND_SNR) {
                e.snr = m.snr;
                continue;
            }
            e.ssDigit = std::uint8_t(v2 ? obsSignalDigit(version, m.snr, m.trackType) : signalDigitV3(m.snr));
            // Version 2: observations under anti-spoofing carry bit 2 on code and phase.
            const std::uint8_t asBit = (v2 && m.trackType == 2) ? 0x04 : 0;
            if (x.kind == K01_OBS_KIND_CODE) {
                e.value = m.range;
                e.lli = asBit;
            } else if (x.kind == K01_OBS_KIND_DOPPLER) {
                e.value = double(m.doppler); // Hz, positive for an approaching satellite
            } else {
                // The receiver's phase runs against the range; RINEX's with it.
                double v = -m.phase;
                e.lli = asBit;
                if (!fits(v)) {
                    v -= kPhaseStep * std::trunc(v / kPhaseStep);
                    if (!fits(v)) // what rounds to -1e9 cycles
                        v += v < 0 ? kPhaseStep : -kPhaseStep;
                    e.lli |= 0x01;
                }
                // A half-cycle ambiguity the receiver flags and has not resolved
                // by adding the half cycle.
                if ((m.measFlags & (K01_MEAS_HALF_CYCLE_KNOWN | K01_MEAS_HALF_CYCLE_ADDED)) ==
                    K01_MEAS_HALF_CYCLE_KNOWN)
                    e.lli |= 0x02;
                e.value = v;
                e.slip = m.slipCount;
                e.noDiff = (m.measFlags & K01_MEAS_NO_PHASE_DIFF) != 0;
            }
        }
        for (unsigned c = 0; c < nc; ++c)
            best[cand[c].idx] = kNone;
        for (unsigned j = 0; j < nmeas; ++j)
            countLost(t, sys, sv.meas[j], lost[j]);
        // A satellite none of whose signals has an observation code is left
        // out: its line would be empty, and under version 3 its system may
        // have no observation types at all, which readers refuse.
        if (!observed)
            continue;
        taken[key / 64] |= std::uint64_t(1) << (key % 64);
        t->numSats = std::uint8_t(s + 1);
        t->satNum[s] = std::uint8_t(num);
        t->sysIndex[s] = std::uint8_t(sys);
        t->antenna[s] = sv.antennaNumber;
    }
    for (unsigned s = 0; s < K01_OBS_SYSTEMS; ++s) {
        unsigned n = 0;
        for (unsigned word = 0; word < kWords; ++word)
            for (std::uint64_t bits = present[s][word]; bits; bits &= bits - 1)
                t->obsList[s][n++] = std::uint8_t(word * 64 + unsigned(__builtin_ctzll(bits)));
        t->obsCount[s] = std::uint8_t(n);
    }
}
