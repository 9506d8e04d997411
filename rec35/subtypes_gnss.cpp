// Record 35 GNSS sub-records: subtype 2 (position and attitude), 16 (GNSS
// position), 9 (measurement epoch) and 19 (the measurement epoch sent flat).
#include <cstdlib>
#include <cstring>

#include "expand/satellite_systems.h"
#include "rec35/rec35_gnss.h"
#include "reader/k01_status.h"

namespace {

// Stand-in until the frame's array growth is merged.
void reserve(rec35_array_t &a, std::int64_t n, std::size_t elem, k01_status *status)
{
    if (*status != K01_OK || a.capacity >= n)
        return;
    void *p = std::realloc(a.d, std::size_t(n) * elem);
    if (!p) {
        *status = K01_REC35_STORAGE;
        return;
    }
    std::memset(static_cast<std::uint8_t *>(p) + std::size_t(a.capacity) * elem, 0,
                std::size_t(n - a.capacity) * elem);
    a.d = p;
    a.capacity = n;
}

// ------------------------------------------------------------ subtype 19

// The decoded (flat) structure of subtype 19: one member per schema field.
#pragma pack(push, 1)
struct Sub19Decoded {
    std::int64_t version;
    std::int64_t epoch__receiveTime, epoch__weekNum, epoch__raimFault;
    std::int64_t clock__referenceSystem, clock__clkOffset;
    std::int64_t _Na;
    rec35_array_t clock__system__rt_clktype, clock__system__systemClockOffset;
    std::int64_t _Nb;
    rec35_array_t sv__svId, sv__rt_sattype, sv__antennaNumber, sv__fdmaChannel, sv__receiverChannel, sv__svFlags,
        sv__geomSlipCount, sv__ionoSlipCount, sv__azimuth, sv__elevation;
    rec35_array_t _Nb_Na;
    rec35_array_t sv__meas__blockType, sv__meas__trackType, sv__meas__trackingStatus, sv__meas__measFlags,
        sv__meas__slipCount, sv__meas__snr, sv__meas__range, sv__meas__phase, sv__meas__doppler;
};
#pragma pack(pop)

std::int64_t at(const rec35_array_t &a, std::int64_t i) { return static_cast<const std::int64_t *>(a.d)[i]; }
std::int32_t low32(std::int64_t v) { return std::int32_t(std::uint32_t(std::uint64_t(v))); }

// Whether every array of a group holds exactly `n` elements.
template <std::size_t N>
bool counts_are(const rec35_array_t *const (&arrays)[N], std::int64_t n)
{
    for (const rec35_array_t *a : arrays)
        if (a->count != n || (n > 0 && !a->d))
            return false;
    return true;
}

} // namespace

// Rebuilds the nested epoch of subtype 19 from its flat arrays: `_Na` clock
// systems, `_Nb` satellites and, for satellite i, `_Nb_Na[i]` signals taken
// in turn from the signal arrays. Counts that disagree with the arrays they
// describe refuse the record (status 20) before anything is reserved, so the
// structure never grows beyond what the sub-record itself holds. Then every
// range is reduced by carrier wavelength x phase.
void rec35_sub19_build_plain(const void *decoded, rec35_sub19_t &p, k01_status *status)
{
    const Sub19Decoded &d = *static_cast<const Sub19Decoded *>(decoded);
    const rec35_array_t *const clock_arrays[] = {&d.clock__system__rt_clktype, &d.clock__system__systemClockOffset};
    const rec35_array_t *const sv_arrays[] = {&d.sv__svId, &d.sv__rt_sattype, &d.sv__antennaNumber,
                                              &d.sv__fdmaChannel, &d.sv__receiverChannel, &d.sv__svFlags,
                                              &d.sv__geomSlipCount, &d.sv__ionoSlipCount, &d.sv__azimuth,
                                              &d.sv__elevation, &d._Nb_Na};
    const rec35_array_t *const sig_arrays[] = {&d.sv__meas__blockType, &d.sv__meas__trackType,
                                               &d.sv__meas__trackingStatus, &d.sv__meas__measFlags,
                                               &d.sv__meas__slipCount, &d.sv__meas__snr, &d.sv__meas__range,
                                               &d.sv__meas__phase, &d.sv__meas__doppler};
    const std::int64_t nsig_total = d.sv__meas__blockType.count;
    bool ok = d._Na >= 0 && d._Nb >= 0 && counts_are(clock_arrays, d._Na) && counts_are(sv_arrays, d._Nb) &&
              counts_are(sig_arrays, nsig_total);
    std::int64_t sum = 0;
    for (std::int64_t i = 0; ok && i < d._Nb; ++i) {
        const std::int64_t n = at(d._Nb_Na, i);
        ok = n >= 0 && n <= nsig_total - sum;
        sum += ok ? n : 0;
    }
    if (!ok || sum != nsig_total) {
        *status = K01_ARRAY_TOO_LONG;
        return;
    }

    p.version = d.version;
    p.receiveTime = low32(d.epoch__receiveTime);
    p.weekNum = low32(d.epoch__weekNum);
    p.raimFault = low32(d.epoch__raimFault);
    p.referenceSystem = low32(d.clock__referenceSystem);
    p.clkOffset = double(d.clock__clkOffset) * 0x1p-19;

    reserve(p.system, d._Na, sizeof(rec35_sub19_system_t), status);
    reserve(p.sv, d._Nb, sizeof(rec35_sub19_sv_t), status);
    if (*status != K01_OK)
        return;
    p.system.count = d._Na;
    for (std::int64_t i = 0; i < d._Na; ++i) {
        rec35_sub19_system_t &s = rec35_at<rec35_sub19_system_t>(p.system, i);
        s.rt_clktype = low32(at(d.clock__system__rt_clktype, i));
        s.systemClockOffset = double(at(d.clock__system__systemClockOffset, i)) * 0x1p-28;
    }
    p.sv.count = d._Nb;
    std::int64_t k = 0; // running index over the signals of all satellites
    for (std::int64_t i = 0; i < d._Nb; ++i) {
        rec35_sub19_sv_t &sv = rec35_at<rec35_sub19_sv_t>(p.sv, i);
        sv.svId = low32(at(d.sv__svId, i));
        sv.rt_sattype = low32(at(d.sv__rt_sattype, i));
        sv.antennaNumber = low32(at(d.sv__antennaNumber, i));
        sv.fdmaChannel = low32(at(d.sv__fdmaChannel, i));
        sv.receiverChannel = low32(at(d.sv__receiverChannel, i));
        sv.svFlags = low32(at(d.sv__svFlags, i));
        sv.geomSlipCount = low32(at(d.sv__geomSlipCount, i));
        sv.ionoSlipCount = low32(at(d.sv__ionoSlipCount, i));
        sv.azimuth = double(at(d.sv__azimuth, i)) * 0x1p-2;
        sv.elevation = double(at(d.sv__elevation, i)) * 0x1p-2;
        const std::int64_t n = at(d._Nb_Na, i);
        reserve(sv.meas, n, sizeof(rec35_sub19_meas_data_t), status);
        if (*status != K01_OK)
            return;
        sv.meas.count = n;
        for (std::int64_t j = 0; j < n; ++j, ++k) {
            rec35_sub19_meas_data_t &m = rec35_at<rec35_sub19_meas_data_t>(sv.meas, j);
            m.blockType = low32(at(d.sv__meas__blockType, k));
            m.trackType = low32(at(d.sv__meas__trackType, k));
            m.trackingStatus = low32(at(d.sv__meas__trackingStatus, k));
            m.measFlags = low32(at(d.sv__meas__measFlags, k));
            m.slipCount = low32(at(d.sv__meas__slipCount, k));
            m.snr = low32(at(d.sv__meas__snr, k));
            m.phase = double(at(d.sv__meas__phase, k)) * 0x1p-15;
            m.doppler = double(at(d.sv__meas__doppler, k)) * 0x1p-8;
            // The range is sent as a code-minus-carrier difference.
            m.range = double(at(d.sv__meas__range, k)) * 0x1p-7 -
                      carrierWavelength(std::uint8_t(sv.rt_sattype), std::uint8_t(m.blockType),
                                        std::uint8_t(sv.fdmaChannel)) *
                          m.phase;
        }
    }
}
