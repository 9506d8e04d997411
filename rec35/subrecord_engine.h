// The one decoder of every Record 35 subtype, driven by the subtype's
// descriptor (rec35/subrecord_desc.h).
#pragma once

#include <cstdint>

#include "rec35/avro_frame.h"
#include "rec35/subrecord_desc.h"

// Decodes the assembled sub-record of `desc`'s subtype: a schema sub-record
// (sub-subtype 0) is taken in as the writer's schema; a data sub-record is
// read through the cached reader, converted into the decoded structure, its
// delta coding undone, and copied into the plain structure `*plain`. The
// decoder state `*decoder` and the plain structure are created on first use.
//
// With `defer_plain` (the sub-record is delivered only as its subtype's
// conversion, which reads the decoded structure: `convert_decoded`), a data
// sub-record read by the compiled walk has its delta coding undone but its
// plain structure left unbuilt: `decoded` keeps its values, the decoder notes
// it (`plain_deferred`, with `relabel` for a later relabelling), and
// rec35_plain_complete builds it when it is asked for. Until then the next
// datum is read beside `decoded`, which stays as it is unless that datum is
// accepted, so the plain structure built later is the one that would have
// been built now.
k01_status rec35_decode_subrecord(const rec35_subtype_desc &desc, const rec35_buffer_t &assembly,
                                  std::int64_t subsubtype, rec35_decoder_t **decoder, void **plain,
                                  rec35_buffer_t *payload, k01_status *status, bool defer_plain = false,
                                  bool relabel = false);

// Builds a deferred plain structure (creating it when none) and relabels it
// when that was asked for; nothing when none is deferred. Out of memory: 17.
k01_status rec35_plain_complete(const rec35_subtype_desc &desc, rec35_decoder_t *decoder, void **plain,
                                k01_status *status);

// Reset (schema not loaded, versions 0, key record required; nothing freed).
void rec35_decoder_reset(rec35_decoder_t *dec);
// Frees a decoder state with its cache, shadows and decoded structure.
void rec35_decoder_release(const rec35_subtype_desc &desc, rec35_decoder_t **dec);
// Frees a plain structure with its arrays.
void rec35_plain_release(const rec35_subtype_desc &desc, void **plain);
