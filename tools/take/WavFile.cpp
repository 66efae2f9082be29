/*
 * Turns the bytes of a WAV file into 16-bit samples, from a path or from memory. Both ways in rely
 * on the same walk over the chunks, which checks the format and returns where the samples lie.
 * Reading from a path then trims its own buffer down to the samples on a little-endian machine,
 * and otherwise decodes them one by one as the in-memory way does. Failures come back as messages
 * in the Result.
 */
#include "WavFile.h"

#include <bit>
#include <fstream>
#include <span>
#include <string_view>

#include "VeskaCore/Model/AudioFrame.h"

namespace veska {

namespace {

// Built by shifts, so neither host byte order nor alignment matters: 80 3E 00 00 gives 16000. The
// caller must make sure four bytes are there.
std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Checks the length itself, so input too short for a tag is a mismatch and not a read past the
// end.
bool tagAt(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view tag) {
    return bytes.size() >= at + 4 && std::string_view(reinterpret_cast<const char*>(bytes.data() + at), 4) == tag;
}

}  // namespace

Result<WavFile, std::string> WavFile::read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return fail("cannot open " + path);
    }
    // One read of the whole file into the buffer that becomes the samples: a ten-minute file is 19 MB, and
    // a second buffer (or a character-at-a-time copy) costs more CPU than the take.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    // tellg gives -1 on failure, which must be caught before the size is used for the allocation.
    if (size < 0 || !in) {
        return fail("cannot read " + path);
    }
    // Rounded up so that an odd last byte fits: 45 bytes need 23 words.
    std::vector<std::int16_t> words((static_cast<std::size_t>(size) + 1) / 2);
    in.read(reinterpret_cast<char*>(words.data()), size);
    if (in.gcount() != size) {
        return fail("cannot read " + path);
    }
    // A view into words, not a copy; it must not be used once words is trimmed below.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(words.data()),
                                              static_cast<std::size_t>(size));
    auto data = findData(bytes);
    if (!data) {
        return fail(data.error());
    }
    // Chunk bodies start at even offsets, so on a little-endian machine the samples are the words in place.
    if constexpr (std::endian::native == std::endian::little) {
        WavFile file;
        // With samples at offset 44, the first 22 words go and the rest move down. The resize then
        // drops whatever follows the data chunk.
        words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(data->offset / 2));
        words.resize(data->size / 2);
        file.samples = std::move(words);
        return file;
    }
    return parse(bytes);
}

Result<WavFile, std::string> WavFile::parse(std::span<const std::uint8_t> bytes) {
    auto data = findData(bytes);
    if (!data) {
        return fail(data.error());
    }
    WavFile file;
    file.samples.reserve(data->size / 2);
    // Written as i + 1 < size so that an empty data chunk gives no samples; size - 1 would wrap
    // around.
    for (std::size_t i = 0; i + 1 < data->size; i += 2) {
        file.samples.push_back(static_cast<std::int16_t>(le16(bytes, data->offset + i)));
    }
    return file;
}

// Walks the chunks from offset 12, each an 8-byte header and a body, and returns the first data
// chunk. The format chunk must come before it, so no samples are accepted unchecked.
Result<WavFile::DataChunk, std::string> WavFile::findData(std::span<const std::uint8_t> bytes) {
    if (!tagAt(bytes, 0, "RIFF") || !tagAt(bytes, 8, "WAVE")) {
        return fail(std::string("not a RIFF/WAVE file"));
    }
    bool haveFormat = false;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = le32(bytes, at + 4);
        const std::size_t body = at + 8;
        // The loop condition keeps body within the input, so the subtraction cannot wrap.
        if (size > bytes.size() - body) {
            // A streamed file may leave the data chunk's size unset; take what is there.
            if (!tagAt(bytes, at, "data")) {
                return fail(std::string("truncated chunk"));
            }
        }
        // A data chunk that claims 0xFFFFFFFF with 3201 bytes left counts as 3201, cut to 3200
        // below: 1600 samples.
        const std::size_t available = std::min<std::size_t>(size, bytes.size() - body);
        if (tagAt(bytes, at, "fmt ")) {
            // The fields read below end at byte 16, with the bit depth in bytes 14 and 15.
            if (available < 16) {
                return fail(std::string("format chunk too short"));
            }
            std::uint16_t format = le16(bytes, body);
            if (format == 0xFFFE && available >= 26) {
                format = le16(bytes, body + 24);  // the sub-format's first two bytes
            }
            const std::uint16_t channels = le16(bytes, body + 2);
            const std::uint32_t rate = le32(bytes, body + 4);
            const std::uint16_t bits = le16(bytes, body + 14);
            if (format != 1 || bits != 16 || channels != 1 || rate != AudioFrame::sampleRate) {
                return fail("need 16-bit PCM, mono, " + std::to_string(AudioFrame::sampleRate) + " Hz; found format " +
                            std::to_string(format) + ", " + std::to_string(bits) + " bits, " +
                            std::to_string(channels) + " channels, " + std::to_string(rate) + " Hz");
            }
            haveFormat = true;
        } else if (tagAt(bytes, at, "data")) {
            if (!haveFormat) {
                return fail(std::string("data chunk before the format chunk"));
            }
            return DataChunk{body, available & ~std::size_t{1}};
        }
        // Bodies are padded to an even length: one of 5 bytes advances by 6. This keeps every body
        // at an even offset, which the in-place trimming in read() depends on.
        at = body + available + (available & 1);
    }
    return fail(std::string("no data chunk"));
}

}  // namespace veska
