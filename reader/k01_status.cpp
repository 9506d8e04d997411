/*
 * Maps each status code to a short fixed English text through a single switch, keeping no state
 * and allocating nothing.
 */
#include "k01/k01_status.h"

// The result is a string literal and never null: it stays valid for the whole run and must be
// neither freed nor modified.
const char *k01_status_text(k01_status status)
{
    switch (status) {
    case K01_OK: return "no error";
    case K01_END_OF_INPUT: return "end of input";
    case K01_BAD_CHECKSUM: return "bad record checksum";
    case K01_BAD_STREAM_LENGTH: return "stream record length out of range";
    case K01_NO_END_BYTE: return "record without end byte";
    case K01_HUFFMAN_END: return "Huffman end symbol between records";
    case K01_NO_RECORD: return "no record could be read";
    case K01_BLOCK_TOO_LONG: return "block too long or bzip2 failure";
    case K01_HEADER_REFUSED: return "file header refused";
    case K01_ZLIB_FAILED: return "zlib failure";
    case K01_UNSUPPORTED_FILE: return "file type not supported";
    case K01_SCRAMBLED: return "scrambled block while descrambling is off";
    case K01_NO_POSITION: return "position sub-record without a usable position";
    case K01_REC35_STORAGE: return "Record 35 storage absent or out of memory";
    case K01_OUT_OF_SEQUENCE: return "piece out of sequence or block decoded during a search";
    case K01_AVRO_FAILED: return "Avro or schema failure";
    case K01_ARRAY_TOO_LONG: return "decoded array longer than reserved";
    case K01_JUNK_SKIPPED: return "bytes skipped before the sync byte";
    case K01_KEY_REQUIRED: return "key record required";
    case K01_BROTLI_FAILED: return "Brotli failure";
    }
    // Catches a value that matches no case, such as an arbitrary integer cast to k01_status. As
    // the switch has no default label, compilers can warn about an enumerator that lacks a text.
    return "unknown status";
}
