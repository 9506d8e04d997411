// Record 35 inertial and odometer sub-records: the descriptors of their fields, in schema
// order, with each long's prediction method and scale.
#include "rec35/subtypes.h"

namespace {

// Builds compile-time tables that tell a decoder how to read subtypes 3 to 6 and 10 to 13. Element
// types come first, then inner records, then each subtype's own field list, and last a descriptor
// that pairs the subtype number with that list. Avro's binary form carries no field names or tags,
// so the order of the entries alone tells which value is which. A static_assert after each
// descriptor ties it to the plain structure the values go into, so table and structure have to
// change together.
constexpr rec35_type kLongPrevious = rec35_long(REC35_PREVIOUS);
// With no delta coding, an element is the coded value itself. The four index arrays of subtype 5
// use this type.
constexpr rec35_type kLong = rec35_long(REC35_NO_DELTA);
constexpr rec35_type kDouble = rec35_double();
// The prediction method belongs to the element type, not to the array, so changing it here changes
// both accumTheta and accumAccel of subtype 13.
constexpr rec35_type kLongLinear = rec35_long(REC35_LINEAR);

// ------------------------------------------------------------ subtype 3
constexpr rec35_field sub3_data_fields[] = {
    {"gps_secs", rec35_long_scaled(REC35_LINEAR, 21)},
    {"meas", rec35_array(kLongPrevious)},
};
// gps_secs is a long in units of 2^-21, so the integer 3145728 stands for 3145728 / 2097152 = 1.5.
// The elements of meas have no scale and stay integers.
constexpr rec35_type sub3_data = rec35_record(sub3_data_fields);
constexpr rec35_field sub3_fields[] = {
    {"gps_week", rec35_long(REC35_PREVIOUS)},
    {"ID", rec35_long(REC35_PREVIOUS)},
    {"flags", rec35_long(REC35_PREVIOUS)},
    {"data", rec35_array(sub3_data)},
};

// ------------------------------------------------------------ subtype 4
constexpr rec35_field sub4_data_fields[] = {
    {"gps_secs", rec35_long_scaled(REC35_LINEAR, 21)},
    {"temperature", rec35_array(kLongPrevious)},
};
// Has the shape of sub3_data under another field name. Both take their array element from
// kLongPrevious, so a change there reaches both subtypes.
constexpr rec35_type sub4_data = rec35_record(sub4_data_fields);
constexpr rec35_field sub4_fields[] = {
    {"gps_week", rec35_long(REC35_PREVIOUS)},
    {"ID", rec35_long(REC35_PREVIOUS)},
    {"flags", rec35_long(REC35_PREVIOUS)},
    {"data", rec35_array(sub4_data)},
};

// ------------------------------------------------------------ subtype 5
constexpr rec35_field sub5_gyro_cal_fields[] = {
    {"temperature", rec35_array(kDouble)},
    {"bias", rec35_array(kDouble)},
    {"avg_sf", rec35_array(kDouble)},
};
// Each field is itself an array, and sub5_fields puts this record in an array again: gyro_cal is a
// list of records, each with three lists of doubles that carry their own lengths.
constexpr rec35_type sub5_gyro_cal = rec35_record(sub5_gyro_cal_fields);
constexpr rec35_field sub5_accel_cal_fields[] = {
    {"temperature", rec35_array(kDouble)},
    {"bias", rec35_array(kDouble)},
    {"avg_sf", rec35_array(kDouble)},
};
constexpr rec35_type sub5_accel_cal = rec35_record(sub5_accel_cal_fields);
// Nothing here is predicted: the longs use REC35_NO_DELTA, and doubles and bytes take no method.
// The values therefore don't depend on any record decoded before.
constexpr rec35_field sub5_fields[] = {
    {"IMU_ID", rec35_long(REC35_NO_DELTA)},
    {"serial_number", rec35_bytes()},
    {"gyro_meas_index", rec35_array(kLong)},
    {"accel_meas_index", rec35_array(kLong)},
    {"gyro_temperature_index", rec35_array(kLong)},
    {"accel_temperature_index", rec35_array(kLong)},
    {"calibration_comment", rec35_bytes()},
    {"delta_t", rec35_double()},
    {"gyro_scale", rec35_array(kDouble)},
    {"accel_scale", rec35_array(kDouble)},
    {"gyro_temperature_scale", rec35_array(kDouble)},
    {"gyro_temperature_bias", rec35_array(kDouble)},
    {"accel_temperature_scale", rec35_array(kDouble)},
    {"accel_temperature_bias", rec35_array(kDouble)},
    {"gyro_cal", rec35_array(sub5_gyro_cal)},
    {"accel_cal", rec35_array(sub5_accel_cal)},
    {"gyro_misalignment", rec35_array(kDouble)},
    {"accel_misalignment", rec35_array(kDouble)},
    {"ZipCalBuffer", rec35_bytes()},
};

// ------------------------------------------------------------ subtype 6
constexpr rec35_field sub6_fields[] = {
    {"IMU_ID", rec35_long(REC35_NO_DELTA)},
    {"ref_to_IMU_lever_arm", rec35_array(kDouble)},
    {"ref_to_pri_GNSS_lever_arm", rec35_array(kDouble)},
    {"ref_to_IMU_alignment_angles", rec35_array(kDouble)},
    {"vehicle_to_ref_alignment_angles", rec35_array(kDouble)},
    {"pri_GNSS_lever_arm_std_dev", rec35_array(kDouble)},
};

// ------------------------------------------------------------ subtype 10
constexpr rec35_field sub10_fields[] = {
    {"type", rec35_long(REC35_NO_DELTA)},
    {"is_delta_t_valid", rec35_long(REC35_NO_DELTA)},
    {"delta_t", rec35_double()},
    {"is_scale_factor_valid", rec35_long(REC35_NO_DELTA)},
    {"scale_factor", rec35_double()},
    {"scale_factor_std_dev", rec35_double()},
    {"ref_to_DMI_lever_arm", rec35_array(kDouble)},
    {"ref_to_DMI_lever_arm_std_dev", rec35_array(kDouble)},
};

// ------------------------------------------------------------ subtype 11
constexpr rec35_field sub11_data_fields[] = {
    {"gps_secs", rec35_long_scaled(REC35_LINEAR, 21)},
    {"abs_count", rec35_long(REC35_LINEAR)},
    {"up_down_count", rec35_long(REC35_LINEAR)},
};
// All three longs use linear prediction, but only gps_secs is scaled; the two counts stay whole
// numbers.
constexpr rec35_type sub11_data = rec35_record(sub11_data_fields);
constexpr rec35_field sub11_fields[] = {
    {"gps_week", rec35_long(REC35_PREVIOUS)},
    {"data", rec35_array(sub11_data)},
};

// ------------------------------------------------------------ subtype 12
constexpr rec35_field sub12_fields[] = {
    {"gps_week", rec35_long(REC35_PREVIOUS)},
    {"gps_msecs", rec35_long(REC35_LINEAR)},
    {"zupt_info", rec35_long(REC35_PREVIOUS)},
};

// ------------------------------------------------------------ subtype 13
constexpr rec35_field sub13_data_fields[] = {
    {"gps_secs", rec35_long_scaled(REC35_LINEAR, 21)},
    {"imuStatus", rec35_long(REC35_PREVIOUS)},
    {"measStatus", rec35_long(REC35_PREVIOUS)},
    {"accumCount", rec35_long(REC35_LINEAR)},
    {"accumTheta", rec35_array(kLongLinear)},
    {"accumAccel", rec35_array(kLongLinear)},
};
// Methods are mixed within one element: the two status words follow the previous value, while the
// time, the count and both accumulated arrays are linear. A method that differs from the encoder's
// yields wrong values without any change in the bytes consumed.
constexpr rec35_type sub13_data = rec35_record(sub13_data_fields);
constexpr rec35_field sub13_fields[] = {
    {"gps_week", rec35_long(REC35_PREVIOUS)},
    {"ID", rec35_long(REC35_PREVIOUS)},
    {"data", rec35_array(sub13_data)},
};

} // namespace

// Stands outside the unnamed namespace, but constexpr at namespace scope still gives internal
// linkage unless an earlier declaration says extern. Such a declaration has to come before this
// line for other source files to link to the descriptor.
constexpr rec35_subtype_desc rec35_sub3_desc = {3, rec35_record(sub3_fields)};
// Runs at compile time: if rec35_lays_out gives false for this structure and descriptor, the build
// stops here.
static_assert(rec35_lays_out<rec35_sub3_t>(rec35_sub3_desc));
constexpr rec35_subtype_desc rec35_sub4_desc = {4, rec35_record(sub4_fields)};
static_assert(rec35_lays_out<rec35_sub4_t>(rec35_sub4_desc));
constexpr rec35_subtype_desc rec35_sub5_desc = {5, rec35_record(sub5_fields)};
static_assert(rec35_lays_out<rec35_sub5_t>(rec35_sub5_desc));
constexpr rec35_subtype_desc rec35_sub6_desc = {6, rec35_record(sub6_fields)};
static_assert(rec35_lays_out<rec35_sub6_t>(rec35_sub6_desc));
// The number is written out and is not a position in a list, since the subtypes handled here jump
// from 6 to 10.
constexpr rec35_subtype_desc rec35_sub10_desc = {10, rec35_record(sub10_fields)};
static_assert(rec35_lays_out<rec35_sub10_t>(rec35_sub10_desc));
constexpr rec35_subtype_desc rec35_sub11_desc = {11, rec35_record(sub11_fields)};
static_assert(rec35_lays_out<rec35_sub11_t>(rec35_sub11_desc));
// A flat record with no array, yet all its longs are predicted, so its values depend on earlier
// records, unlike those of subtypes 6 and 10.
constexpr rec35_subtype_desc rec35_sub12_desc = {12, rec35_record(sub12_fields)};
static_assert(rec35_lays_out<rec35_sub12_t>(rec35_sub12_desc));
constexpr rec35_subtype_desc rec35_sub13_desc = {13, rec35_record(sub13_fields)};
static_assert(rec35_lays_out<rec35_sub13_t>(rec35_sub13_desc));
