// Status codes of the K01 library.
//
// Every read writes one unsigned byte through the caller's status pointer;
// 0 is success, anything else means the call delivered no record. The codes
// are part of the library's interface (callers and the repair tool print
// them), so their numeric values never change.
#pragma once

#include <cstdint>

#include "k01_export.h"

typedef std::uint8_t k01_status;

enum k01_status_code : std::uint8_t {
    K01_OK = 0,
    K01_END_OF_INPUT = 1,        // end of a K0x input
    K01_BAD_CHECKSUM = 2,        // stream record or expanded record checksum differs
    K01_BAD_STREAM_LENGTH = 3,   // stream record length 0 or above 4096
    K01_NO_END_BYTE = 5,         // expanded record without its end byte 0x03
    K01_HUFFMAN_END = 6,         // Huffman end symbol between stream records
    K01_NO_RECORD = 7,           // no record could be read / block kind above 7 / pre-decoder failure
    K01_BLOCK_TOO_LONG = 8,      // block longer than 530134 bytes, or bzip2 failure
    K01_HEADER_REFUSED = 9,      // file header block refused, or data read while refused
    K01_ZLIB_FAILED = 10,        // zlib failure
    K01_UNSUPPORTED_FILE = 13,   // file-type code not supported
    K01_SCRAMBLED = 14,          // scrambled block while descrambling is off
    K01_NO_POSITION = 15,        // Record 35 position sub-record without a usable entry
    K01_REC35_STORAGE = 17,      // Record 35 storage absent or out of memory
    K01_OUT_OF_SEQUENCE = 18,    // Record 35 piece out of sequence; bzip2/Brotli block decoded during a search
    K01_AVRO_FAILED = 19,        // Avro or schema failure
    K01_ARRAY_TOO_LONG = 20,     // decoded Avro array longer than reserved
    K01_JUNK_SKIPPED = 22,       // bytes skipped before a DAT record's sync byte
    K01_KEY_REQUIRED = 23,       // delta-coded sub-record while a key record is required
    K01_BROTLI_FAILED = 24,      // Brotli failure
};

// A fixed English text for a status code ("unknown status" for codes the
// library never sets).
K01_API const char *k01_status_text(k01_status status);
