// Descriptors of the decoded Record 35 subtypes beside the test subtypes:
// GNSS (rec35/subtypes_gnss.cpp), inertial and odometer
// (subtypes_inertial.cpp), sensors (subtypes_sensors.cpp) and housekeeping
// (subtypes_diag.cpp). Each file checks that its descriptors lay out exactly
// the plain structures of the family's public header.
#pragma once

#include "k01/rec35_diag.h"
#include "k01/rec35_gnss.h"
#include "k01/rec35_inertial.h"
#include "k01/rec35_sensors.h"
#include "rec35/subrecord_desc.h"

extern const rec35_subtype_desc rec35_sub2_desc, rec35_sub9_desc, rec35_sub16_desc, rec35_sub19_desc;
extern const rec35_subtype_desc rec35_sub3_desc, rec35_sub4_desc, rec35_sub5_desc, rec35_sub6_desc, rec35_sub10_desc,
    rec35_sub11_desc, rec35_sub12_desc, rec35_sub13_desc;
extern const rec35_subtype_desc rec35_sub8_desc, rec35_sub14_desc, rec35_sub15_desc, rec35_sub129_desc,
    rec35_sub130_desc, rec35_sub131_desc;
extern const rec35_subtype_desc rec35_sub7_desc, rec35_sub24_desc, rec35_sub25_desc, rec35_sub128_desc,
    rec35_sub132_desc;

// The schema-order plain layout of a descriptor has exactly the size of its
// plain structure.
template <class Plain>
constexpr bool rec35_lays_out(const rec35_subtype_desc &d)
{
    return REC35_VERSION_SIZE + rec35_plain_size(d.root) == sizeof(Plain);
}
