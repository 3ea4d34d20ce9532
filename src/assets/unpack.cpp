/*
 * Unpacks one record in a single Brotli call: the range check comes first, then a buffer of the
 * record's declared size is filled, and failures return an error prefixed with the record's key.
 */
#include "assets/unpack.h"

#include <brotli/decode.h>
#include <memory>

namespace assets {

util::Result<std::vector<std::uint8_t>> unpack_record(Table const& table, Record const& record)
{
    std::string where = "unpack " + std::string(record.key) + ": ";
    // Subtracting avoids the overflow that offset + stored_size could hit, and the first test
    // keeps the subtraction from wrapping. With a 100-byte blob and offset 90, size 10 passes and
    // 11 fails.
    if (record.offset > table.blob.size() || record.stored_size > table.blob.size() - record.offset)
        return util::Error { where + "record outside the blob" };

    std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> dec(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!dec)
        return util::Error { where + "out of memory" };
    // The generator uses brotli's large-window form only for files beyond
    // 16 MiB; accepting it costs nothing for ordinary streams.
    BrotliDecoderSetParameter(dec.get(), BROTLI_DECODER_PARAM_LARGE_WINDOW, 1);

    std::vector<std::uint8_t> out(record.size);
    std::uint8_t spare = 0; // a valid target when the file is empty
    std::size_t avail_in = record.stored_size;
    std::uint8_t const* next_in = table.blob.data() + record.offset;
    std::size_t avail_out = out.size();
    std::uint8_t* next_out = out.empty() ? &spare : out.data();
    BrotliDecoderResult r = BrotliDecoderDecompressStream(dec.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    if (r == BROTLI_DECODER_RESULT_ERROR)
        return util::Error { where + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(dec.get())) };
    // Longer output or truncated input ends without SUCCESS; shorter output leaves avail_out above
    // zero, trailing bytes leave avail_in.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_out != 0 || avail_in != 0)
        return util::Error { where + "size differs from the table" };
    return out;
}

} // namespace assets
