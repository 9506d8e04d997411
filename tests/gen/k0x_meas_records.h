// Synthetic K0x measurement records: the K01 type-27 epoch and the plain
// type-17 record, in full form (lead byte 0x02, length, type, body, 16-bit
// byte-sum checksum high byte first, end byte 0x03).
//
// Values are given in physical units and encoded with the scales of the
// format; the flag bytes given decide which optional fields are written, so a
// test controls exactly what the record carries.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/gen/dat_gen.h"
#include "tests/gen/k0x_writer.h"

namespace k0xgen {

using Bytes = datgen::Bytes;

struct MeasSignal {
    std::uint8_t blockType = 0;
    std::uint8_t trackType = 0;
    std::uint16_t snr = 450;
    // Metres: the full range for the first signal of a satellite, the
    // difference to it for the others (24 bits wide when measFlags2 bit 0).
    double range = 0.0;
    double phase = 0.0;   // cycles
    double doppler = 0.0; // Hz, written when measFlags bit 2
    std::uint8_t slipCount = 0;
    std::uint8_t measFlags = 0;
    std::uint8_t measFlags2 = 0;              // written when measFlags bit 7
    std::uint8_t measFlags3 = 0;              // written when measFlags2 bit 7
    std::vector<std::uint8_t> extension = {}; // written when measFlags3 bit 7; the last has bit 7 clear
};

struct MeasSv {
    std::uint8_t svId = 1;
    std::uint8_t sattype = 0;
    std::uint8_t antennaNumber = 0;
    std::uint8_t fdmaChannel = 0;
    std::int8_t elevation = 45;
    std::uint16_t azimuth = 180; // degrees, stored in units of 2
    std::uint8_t svFlags = 0;
    std::uint8_t svFlags2 = 0;   // written when svFlags bit 7
    std::uint8_t slip[3] = {};   // written when svFlags2 bit 0
    std::vector<MeasSignal> signals = {};
    int numMeas = -1;            // the count written; -1: the number of signals
};

struct MeasClockItem {
    std::uint8_t clockType = 0;
    std::uint8_t width = 4; // bytes, 0 to 7
    double value = 0.0;     // in units of 2^-28 when stored
};

struct MeasEpoch {
    std::uint16_t weekNum = 2300;
    std::uint32_t receiveTime = 0; // ms
    double clkOffset = 0.0;        // ms
    std::uint8_t epochFlags = 0;   // bits 1, 4 and 5 decide the optional header fields
    double clkDrift = 0.0;
    std::uint8_t raimFault = 0;
    std::uint8_t referenceSystem = 0;
    std::vector<MeasClockItem> clock = {};
    std::vector<MeasSv> svs = {};
    int numSvs = -1; // the count written; -1: the number of satellites
};

// The K01 type-27 record of an epoch.
Bytes rec27(const MeasEpoch &epoch);
// The same record as a block holds it: its body, without the frame.
Record record27(const MeasEpoch &epoch);

// The DAT type-27 record of the same epoch as its K01 record decodes with
// Doppler values kept and no renumbering: values rounded to the K01 scales,
// later ranges made whole, block lengths as the K01 expansion computes them.
// Extension bytes after measFlags3 have no place in the DAT form and are not
// written.
Bytes dat27(const MeasEpoch &epoch);

struct Rec17Entry {
    std::uint8_t sat = 1;
    std::uint8_t flagsA = 0;    // bit 0: the second-frequency part follows
    std::uint8_t flagsB = 0;
    std::uint8_t byte3 = 0, byte4 = 0, byte5 = 0;
    std::uint32_t value = 0;    // raw, units of 2^-7
    double phase = 0.0;         // cycles
    double doppler = 0.0;       // units of the record: 2^-6 steps
    std::uint8_t byte20 = 0;
    double phase2 = 0.0;
    double value2 = 0.0;        // 2^-8 steps
};

// A plain type-17 record; longer than 255 bytes it carries type byte 117 and
// its length less 256.
Bytes rec17(std::uint32_t timeMs, double value, const std::vector<Rec17Entry> &entries);

// A realistic epoch for benchmarks: `nsv` satellites of several systems with
// `nsig` signals each, at `timeMs`, with phases advancing with time.
MeasEpoch realistic_epoch(unsigned nsv, unsigned nsig, std::uint32_t timeMs);

} // namespace k0xgen
