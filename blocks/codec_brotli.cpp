// Brotli block payloads.
#include <brotli/decode.h>

#include "blocks/block_codecs.h"

int k01_brotli_decode(std::uint8_t *dest, std::size_t *dest_length, const std::uint8_t *src, std::size_t src_length)
{
    constexpr std::size_t kMagic = 3; // 01 00 00, the kind-7 magic
    if (src_length < kMagic)
        return 1;
    BrotliDecoderState *state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state)
        return 1;
    std::size_t available_in = src_length - kMagic;
    const std::uint8_t *next_in = src + kMagic;
    std::size_t available_out = *dest_length;
    std::uint8_t *next_out = dest;
    std::size_t total_out = 0;
    // One pass over the whole input into the whole output area: anything but
    // a finished stream (more input or more room wanted, an error) fails.
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, &total_out);
    BrotliDecoderDestroyInstance(state);
    if (r != BROTLI_DECODER_RESULT_SUCCESS)
        return 1;
    *dest_length = total_out;
    return 0;
}
