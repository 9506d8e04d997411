// The epoch table: a decoded measurement epoch mapped onto RINEX satellites
// and observation indices.
//
// Satellites of systems the version cannot write (and of the two systems
// without a RINEX letter) are left out, and so is a second satellite with the
// same RINEX name in one epoch (a second antenna): a RINEX epoch names each
// satellite once, and the compact form pairs satellites by name.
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
    switch (sys) {
    case 0: case 1: case 2: case 3: return true;
    case 4: return version == 212 || version == 302 || version == 303;
    case 5: return version > 211;
    case 6: return version == 303;
    default: return false;
    }
}

unsigned obsSignalDigit(unsigned version, unsigned snr, unsigned trackType)
{
    if (version >= 300) {
        const unsigned d = snr / 60;
        return d < 1 ? 1 : d > 9 ? 9 : d;
    }
    const std::uint16_t *t = kSnrThreshold[trackType == 2 ? 1 : 0];
    if (snr >= t[8])
        return 9;
    unsigned d = 1;
    for (unsigned k = 1; k < 9; ++k)
        if (snr >= t[k])
            d = k + 1;
    return d;
}

void k01_obs_fill_table(const k01_obs_writer_t *w, const k01_meas_epoch_t *epoch, k01_obs_table_t *t)
{
    const unsigned version = w->version;
    const bool v2 = version < 300;
    const k01_obs_catalogue cat = obsCatalogue(version, w->catalogue);
    bool present[K01_OBS_SYSTEMS][K01_OBS_MAX_CODES];
    std::memset(present, 0, sizeof present);

    t->weekNum = epoch->weekNum;
    t->receiveTime = epoch->receiveTime;
    t->clkOffset = epoch->clkOffset;
    t->numSats = 0;
    const unsigned nsv = epoch->numSvs < K01_MEAS_MAX_SVS ? epoch->numSvs : K01_MEAS_MAX_SVS;
    for (unsigned i = 0; i < nsv; ++i) {
        const k01_meas_sv_t &sv = epoch->sv[i];
        const unsigned sys = obsSystemIndex(sv.rt_sattype);
        if (!obsSystemAllowed(version, sys))
            continue;
        const unsigned num = obsSatelliteNumber(sys, sv.svId);
        if (num > 99)
            continue; // RINEX has two digits for the satellite number
        bool seen = false;
        for (unsigned k = 0; k < t->numSats && !seen; ++k)
            seen = t->sysIndex[k] == sys && t->satNum[k] == num;
        if (seen)
            continue;
        const unsigned s = t->numSats++;
        t->satNum[s] = std::uint8_t(num);
        t->sysIndex[s] = std::uint8_t(sys);
        t->antenna[s] = sv.antennaNumber;
        k01_obs_entry_t *row = t->entry[s];
        std::memset(row, 0, sizeof t->entry[s]);
        const unsigned list = v2 ? 0 : sys;
        const unsigned nmeas = sv.numMeas < K01_MEAS_MAX_SIGNALS ? sv.numMeas : K01_MEAS_MAX_SIGNALS;
        bool observed = false;
        for (unsigned j = 0; j < nmeas; ++j) {
            const k01_meas_data_t &m = sv.meas[j];
            const k01_obs_catalogue_row *r = obsFindSignal(cat, m.blockType, m.trackType);
            if (!r)
                continue;
            observed = true;
            const std::uint8_t digit = std::uint8_t(obsSignalDigit(version, m.snr, m.trackType));
            const std::uint8_t asBit = (v2 && m.trackType == 2) ? 0x04 : 0;
            if (m.range != 0.0) {
                k01_obs_entry_t &e = row[r->code];
                e = {};
                e.value = m.range;
                e.kind = K01_OBS_KIND_CODE;
                e.ssDigit = digit;
                e.lli = asBit;
                e.filled = 1;
                present[list][r->code] = true;
            }
            if (m.phase != 0.0) {
                k01_obs_entry_t &e = row[r->phase];
                e = {};
                e.value = -m.phase;
                e.kind = K01_OBS_KIND_PHASE;
                e.ssDigit = digit;
                e.lli = asBit;
                e.slip = m.slipCount;
                e.noDiff = (m.measFlags & K01_MEAS_NO_PHASE_DIFF) != 0;
                e.filled = 1;
                present[list][r->phase] = true;
            }
            k01_obs_entry_t &e = row[r->snr];
            e = {};
            e.snr = m.snr;
            e.kind = K01_OBS_KIND_SNR;
            e.filled = 1;
            present[list][r->snr] = true;
        }
        // A satellite none of whose signals has an observation code is left
        // out: its line would be empty, and under version 3 its system may
        // have no observation types at all, which readers refuse.
        if (!observed)
            --t->numSats;
    }
    for (unsigned s = 0; s < K01_OBS_SYSTEMS; ++s) {
        unsigned n = 0;
        for (unsigned k = 0; k < K01_OBS_MAX_CODES; ++k)
            if (present[s][k])
                t->obsList[s][n++] = std::uint8_t(k);
        t->obsCount[s] = std::uint8_t(n);
    }
}
