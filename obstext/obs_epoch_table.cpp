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

// The observations a signal offers besides its strength: bit 0 code, 1
// phase, 2 Doppler (when written).
unsigned offersOf(const k01_obs_writer_t *w, const k01_meas_data_t &m)
{
    return unsigned(m.range != 0.0) | unsigned(m.phase != 0.0) << 1 |
           unsigned(w->doppler && (m.measFlags & K01_MEAS_DOPPLER_VALID) != 0) << 2;
}

// The observations a signal has: those it offers and its strength.
unsigned observationCount(unsigned offers)
{
    constexpr std::uint8_t kCount[8] = {1, 2, 2, 3, 2, 3, 3, 4};
    return kCount[offers & 7];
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

// Which of the offered values fit their fields (bits as offersOf; a phase
// beyond the field is brought back by whole 1e9 cycles).
unsigned fittingOf(const k01_meas_data_t &m, unsigned offers)
{
    unsigned ok = 0;
    if ((offers & 1) && fits(m.range))
        ok |= 1;
    if ((offers & 2) && std::fabs(m.phase) < 1e18)
        ok |= 2;
    if ((offers & 4) && fits(double(m.doppler)))
        ok |= 4;
    return ok;
}

// Maps the signals of `sv` (offers and fitting values per signal as the bits
// above) onto observation indices: per index the candidate of the lowest
// rank, of equal ranks the first offered; every other observation is
// counted as left out for its signal.
void mapSignals(k01_obs_signal_finder finder, unsigned sys, const k01_meas_sv_t &sv, unsigned nmeas,
                const std::uint8_t *offers, const std::uint8_t *ok, k01_obs_sat_plan_t *p)
{
    Candidate cand[K01_MEAS_MAX_SIGNALS * 4];
    unsigned nc = 0;
    std::memset(p->lost, 0, sizeof p->lost);
    p->mapped = 0;
    for (unsigned j = 0; j < nmeas; ++j) {
        const k01_meas_data_t &m = sv.meas[j];
        unsigned rank = 0;
        const k01_obs_catalogue_row *r = obsFindSignal(finder, sys, m.blockType, m.trackType, &rank);
        if (!r) {
            p->lost[j] = std::uint8_t(observationCount(offers[j]));
            continue;
        }
        p->mapped = std::uint8_t(p->mapped | 1u << j);
        const unsigned code = 4u * r->rangeSlot + K01_SLOT_CODE, phase = 4u * r->phaseSlot;
        const unsigned idx[4] = {code, phase + K01_SLOT_PHASE, phase + K01_SLOT_DOPPLER, phase + K01_SLOT_SNR};
        const unsigned has = offers[j] | 8u, fit = ok[j] | 8u; // the strength always
        for (unsigned k = 0; k < 4; ++k) {
            if (!(has >> k & 1))
                continue;
            if (!(fit >> k & 1))
                ++p->lost[j]; // a value beyond the field
            else
                cand[nc++] = {std::uint8_t(j), std::uint16_t(idx[k]), rank};
        }
    }
    constexpr std::uint8_t kNone = 0xFF;
    std::uint8_t best[K01_OBS_MAX_CODES];
    for (unsigned c = 0; c < nc; ++c)
        best[cand[c].idx] = kNone;
    for (unsigned c = 0; c < nc; ++c) {
        std::uint8_t &b = best[cand[c].idx];
        if (b == kNone || cand[c].rank < cand[b].rank)
            b = std::uint8_t(c);
    }
    p->count = 0;
    std::memset(p->present, 0, sizeof p->present);
    for (unsigned c = 0; c < nc; ++c) {
        const Candidate &x = cand[c];
        if (best[x.idx] != c) {
            ++p->lost[x.signal];
            continue;
        }
        p->idx[p->count] = std::uint8_t(x.idx);
        p->signal[p->count++] = x.signal;
        p->present[x.idx / 64] |= std::uint64_t(1) << (x.idx % 64);
    }
}

// The entry of observation index `idx` (its slot kind in the low two bits)
// from signal `m`, every member stored once.
[[gnu::always_inline]] inline void setEntry(k01_obs_entry_t &to, unsigned idx, const k01_meas_data_t &m,
                                            unsigned version, bool v2)
{
    const unsigned slot = idx % 4;
    if (slot == K01_SLOT_SNR) {
        to = k01_obs_entry_t{0.0, m.snr, 0, 0, 0, 0, K01_OBS_KIND_SNR, 1};
        return;
    }
    const std::uint8_t ss = std::uint8_t(v2 ? obsSignalDigit(version, m.snr, m.trackType) : signalDigitV3(m.snr));
    // Version 2: observations under anti-spoofing carry bit 2 on code and phase.
    const std::uint8_t asBit = (v2 && m.trackType == 2) ? 0x04 : 0;
    if (slot == K01_SLOT_CODE) {
        to = k01_obs_entry_t{m.range, 0, ss, asBit, 0, 0, K01_OBS_KIND_CODE, 1};
        return;
    }
    if (slot == K01_SLOT_DOPPLER) {
        // Hz, positive for an approaching satellite
        to = k01_obs_entry_t{double(m.doppler), 0, ss, 0, 0, 0, K01_OBS_KIND_DOPPLER, 1};
        return;
    }
    // The receiver's phase runs against the range; RINEX's with it.
    double v = -m.phase;
    std::uint8_t lli = asBit;
    if (!fits(v)) {
        v -= kPhaseStep * std::trunc(v / kPhaseStep);
        if (!fits(v)) // what rounds to -1e9 cycles
            v += v < 0 ? kPhaseStep : -kPhaseStep;
        lli |= 0x01;
    }
    // A half-cycle ambiguity the receiver flags and has not resolved by
    // adding the half cycle.
    if ((m.measFlags & (K01_MEAS_HALF_CYCLE_KNOWN | K01_MEAS_HALF_CYCLE_ADDED)) == K01_MEAS_HALF_CYCLE_KNOWN)
        lli |= 0x02;
    to = k01_obs_entry_t{v, 0, ss, lli, m.slipCount, std::uint8_t((m.measFlags & K01_MEAS_NO_PHASE_DIFF) != 0),
                         K01_OBS_KIND_PHASE, 1};
}

} // namespace

void k01_obs_fill_table(const k01_obs_writer_t *w, const k01_meas_epoch_t *epoch, k01_obs_table_t *t)
{
    const unsigned version = w->version;
    const bool v2 = version < 300;
    const k01_obs_signal_finder finder = obsSignalFinder(version, w->catalogue);
    if (t->planVersion != version || t->planCatalogue != w->catalogue || t->planDoppler != w->doppler) {
        for (k01_obs_sat_plan_t &p : t->plan)
            p.valid = 0;
        t->planVersion = std::uint16_t(version);
        t->planCatalogue = w->catalogue;
        t->planDoppler = w->doppler;
    }
    // The observation indices present per list, and the satellites taken
    // (system index × 100 + number), as bits: an epoch sets them per
    // satellite, and reads the lists off in index order.
    constexpr unsigned kWords = (K01_OBS_MAX_CODES + 63) / 64;
    std::uint64_t present[K01_OBS_SYSTEMS][kWords] = {};
    std::uint64_t taken[(K01_OBS_SYSTEMS * 100 + 63) / 64] = {};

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
                countLost(t, sys, sv.meas[j], observationCount(offersOf(w, sv.meas[j])));
            continue;
        }
        std::uint8_t offers[K01_MEAS_MAX_SIGNALS], ok[K01_MEAS_MAX_SIGNALS];
        k01_obs_sat_plan_t &plan = t->plan[i];
        bool same = plan.valid && plan.rt_sattype == sv.rt_sattype && plan.svId == sv.svId && plan.numMeas == nmeas;
        for (unsigned j = 0; j < nmeas; ++j) {
            const k01_meas_data_t &m = sv.meas[j];
            offers[j] = std::uint8_t(offersOf(w, m));
            same = same && plan.block[j] == m.blockType && plan.track[j] == m.trackType && plan.offers[j] == offers[j];
        }
        // Whether the values fit matters only for the signals the version
        // has codes for (the others are left out whatever their values).
        const unsigned tested = same ? plan.mapped : 0xFFu;
        bool allFit = true;
        for (unsigned j = 0; j < nmeas; ++j) {
            ok[j] = offers[j];
            if (tested >> j & 1) {
                ok[j] = std::uint8_t(fittingOf(sv.meas[j], offers[j]));
                allFit = allFit && ok[j] == offers[j];
            }
        }

        // The mapping of the last epoch's satellite at this position when it
        // had the same signals; else made again, and kept when every value
        // fitted.
        k01_obs_sat_plan_t once;
        const k01_obs_sat_plan_t *p = &plan;
        if (!same || !allFit) {
            k01_obs_sat_plan_t *made = allFit ? &plan : &once;
            if (allFit) {
                plan.valid = 1;
                plan.rt_sattype = sv.rt_sattype;
                plan.svId = sv.svId;
                plan.numMeas = std::uint8_t(nmeas);
                for (unsigned j = 0; j < nmeas; ++j) {
                    plan.block[j] = sv.meas[j].blockType;
                    plan.track[j] = sv.meas[j].trackType;
                    plan.offers[j] = offers[j];
                }
            }
            mapSignals(finder, sys, sv, nmeas, offers, ok, made);
            p = made;
        }

        const unsigned s = t->numSats;
        k01_obs_entry_t *row = t->entry[s];
        // Only what the row's last fill set needs clearing (every other
        // entry is still as zero as the table was allocated), and nothing
        // when this fill sets the same entries again.
        if (t->setCount[s] != p->count || std::memcmp(t->setIdx[s], p->idx, p->count) != 0) {
            for (unsigned k = 0; k < t->setCount[s]; ++k)
                row[t->setIdx[s][k]] = {};
            std::memcpy(t->setIdx[s], p->idx, p->count);
            t->setCount[s] = p->count;
        }
        for (unsigned k = 0; k < p->count; ++k)
            setEntry(row[p->idx[k]], p->idx[k], sv.meas[p->signal[k]], version, v2);
        for (unsigned word = 0; word < kWords; ++word)
            present[v2 ? 0 : sys][word] |= p->present[word];
        for (unsigned j = 0; j < nmeas; ++j)
            countLost(t, sys, sv.meas[j], p->lost[j]);
        // A satellite none of whose signals has an observation code is left
        // out: its line would be empty, and under version 3 its system may
        // have no observation types at all, which readers refuse.
        if (p->count == 0)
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
