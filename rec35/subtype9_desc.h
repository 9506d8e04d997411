// The descriptor types of subtype 9, the measurement epoch, and of the clock
// record it shares with subtypes 2 and 16 (rec35/subtypes_gnss.cpp), in a
// header: the conversion of subtype 9 into type-27 epochs
// (expand/rec35_convert.cpp) reads its decoded structure through the plain
// pass compiled from them.
#pragma once

#include "rec35/subrecord_desc.h"

// Lays out the measurement epoch of subtype 9 as nested constant tables, innermost record first,
// because each outer table uses the records named before it. The path runs from rec35_sub9_root to
// an epoch, a clock and an array of satellites, each with its own array of signals. The order of
// the fields is the order of both the schema and the plain structure, so it is part of the format.
// The tables are inline, so each is one object in all the files that include them.
inline constexpr rec35_field rec35_sub2_system_fields[] = {
    {"rt_clktype", rec35_long(REC35_PREVIOUS)},
    {"systemClockOffset", rec35_long_scaled(REC35_PREVIOUS, 28)},
};
inline constexpr rec35_type rec35_sub2_system_record = rec35_record(rec35_sub2_system_fields);
// A scale is a power of two: with 28, a raw clkOffset of 268435456 stands for 1.0. Subtypes 2, 9
// and 16 share this record, so a change here alters all three.
inline constexpr rec35_field rec35_sub2_clock_fields[] = {
    {"referenceSystem", rec35_long(REC35_PREVIOUS)},
    {"clkOffset", rec35_long_scaled(REC35_LINEAR, 28)},
    {"clkDrift", rec35_long_scaled(REC35_PREVIOUS, 17)},
    {"system", rec35_array(rec35_sub2_system_record)},
};
inline constexpr rec35_type rec35_sub2_clock_record = rec35_record(rec35_sub2_clock_fields);

inline constexpr rec35_field rec35_sub9_epoch_fields[] = {
    {"weekNum", rec35_long(REC35_PREVIOUS)},
    {"receiveTime", rec35_long(REC35_LINEAR)},
    {"epochFlags", rec35_long(REC35_PREVIOUS)},
    {"raimFault", rec35_long(REC35_PREVIOUS)},
};
inline constexpr rec35_type rec35_sub9_epoch_record = rec35_record(rec35_sub9_epoch_fields);
// With 10 scale bits a raw range of 1536 stands for 1.5. Subtype 19 sends its range with 7 bits
// and as a difference, so the two tables are not interchangeable.
inline constexpr rec35_field rec35_sub9_meas_data_fields[] = {
    {"blockType", rec35_long(REC35_PREVIOUS)},
    {"trackType", rec35_long(REC35_PREVIOUS)},
    {"slipCount", rec35_long(REC35_PREVIOUS)},
    {"trackingStatus", rec35_long(REC35_PREVIOUS)},
    {"measFlags", rec35_long(REC35_PREVIOUS)},
    {"snr", rec35_long(REC35_PREVIOUS)},
    {"propagation_count", rec35_long(REC35_PREVIOUS)},
    {"range", rec35_long_scaled(REC35_LINEAR, 10)},
    {"smoothed_range", rec35_long_scaled(REC35_LINEAR, 10)},
    {"phase", rec35_long_scaled(REC35_LINEAR, 15)},
    {"doppler", rec35_long_scaled(REC35_LINEAR, 8)},
};
inline constexpr rec35_type rec35_sub9_meas_data_record = rec35_record(rec35_sub9_meas_data_fields);
// Azimuth and elevation step by 1/16: raw 720 stands for 45.0.
inline constexpr rec35_field rec35_sub9_meas_fields[] = {
    {"svId", rec35_long(REC35_PREVIOUS)},
    {"rt_sattype", rec35_long(REC35_PREVIOUS)},
    {"antennaNumber", rec35_long(REC35_PREVIOUS)},
    {"fdmaChannel", rec35_long(REC35_PREVIOUS)},
    {"receiverChannel", rec35_long(REC35_PREVIOUS)},
    {"svFlags", rec35_long(REC35_PREVIOUS)},
    {"geomSlipCount", rec35_long(REC35_PREVIOUS)},
    {"ionoSlipCount", rec35_long(REC35_PREVIOUS)},
    {"azimuth", rec35_long_scaled(REC35_PREVIOUS, 4)},
    {"elevation", rec35_long_scaled(REC35_PREVIOUS, 4)},
    {"meas", rec35_array(rec35_sub9_meas_data_record)},
};
inline constexpr rec35_type rec35_sub9_meas_record = rec35_record(rec35_sub9_meas_fields);
inline constexpr rec35_field rec35_sub9_fields[] = {
    {"epoch", rec35_sub9_epoch_record},
    {"clock", rec35_sub2_clock_record},
    {"sv", rec35_array(rec35_sub9_meas_record)},
};
// Measurement epochs come at high rates: their walks are compiled.
inline constexpr rec35_type rec35_sub9_root = rec35_record(rec35_sub9_fields);
