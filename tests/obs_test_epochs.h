// Measurement epochs built by hand for the observation-text tests: a
// satellite at a time, each with its signals.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "k01/meas_epoch.h"

constexpr double kObsFriday = (5 * 86400 + 10 * 3600 + 20 * 60 + 30) * 1000.0; // 13 May 2016 10:20:30

struct ObsSig {
    unsigned block, track, snr;
    double range, phase;
    unsigned slip = 0;
    unsigned flags = 0; // measFlags
    float doppler = 0;
};

inline void obsAddSv(k01_meas_epoch_t &e, unsigned sattype, unsigned svId, std::initializer_list<ObsSig> sigs)
{
    k01_meas_sv_t &sv = e.sv[e.numSvs++];
    std::memset(&sv, 0, sizeof sv);
    sv.svId = std::uint8_t(svId);
    sv.rt_sattype = std::uint8_t(sattype);
    for (const ObsSig &s : sigs) {
        k01_meas_data_t &m = sv.meas[sv.numMeas++];
        m.blockType = std::uint8_t(s.block);
        m.trackType = std::uint8_t(s.track);
        m.snr = std::uint16_t(s.snr);
        m.range = s.range;
        m.phase = s.phase;
        m.slipCount = std::uint8_t(s.slip);
        m.measFlags = std::uint8_t(s.flags);
        m.doppler = s.doppler;
    }
}

// A cleared epoch of week 1896 at `time` (ms of the week); the same
// structure is handed out by every call.
inline k01_meas_epoch_t *obsNewEpoch(double time = kObsFriday)
{
    static k01_meas_epoch_t e;
    std::memset(&e, 0, sizeof e);
    e.weekNum = 1896;
    e.receiveTime = time;
    return &e;
}
