/*
 * Decodes RIFF/WAVE bytes into interleaved signed 16-bit samples. readWavFile checks the file's
 * size, reads all of it into memory and hands the bytes to decodeWav, putting the path in front of
 * any reason. decodeWav walks the chunk list until it holds both a "fmt " and a "data" chunk,
 * checks the format fields against what is played, then converts every sample. Every failure goes
 * through fail, which stores the reason and returns no sound.
 */
#include "platform/linux/WavFile.h"

#include <fstream>
#include <iterator>

namespace ridenear::platform::native {

namespace {

// Sounds of the app are short; a larger file is refused rather than read.
constexpr std::uintmax_t kMaxFileBytes = 64u * 1024 * 1024;

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// Little-endian 16-bit value at `at`; the caller must make sure two bytes are there. For example,
// bytes 0x34 0x12 give 0x1234.
std::uint16_t u16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

// Little-endian 32-bit value built from two 16-bit halves; needs four bytes at `at`.
std::uint32_t u32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(u16(b, at)) | (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}

// Lets each error path set the reason and return in one statement.
std::optional<PcmSound> fail(std::string& error, std::string reason) {
    error = std::move(reason);
    return std::nullopt;
}

}  // namespace

std::optional<PcmSound> decodeWav(std::string_view bytes, std::string& error) {
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") {
        return fail(error, "not a RIFF/WAVE file");
    }
    std::optional<std::string_view> format;
    std::optional<std::string_view> data;
    // Chunks begin right after the 12-byte header ("RIFF", a size, "WAVE"); the RIFF size field
    // itself is not read.
    std::size_t at = 12;
    // Stops once both chunks are found, so chunks after them are never looked at. A trailing piece
    // shorter than a chunk header ends the walk quietly. If a chunk repeats before the other is
    // found, the later one wins.
    while (at + 8 <= bytes.size() && !(format && data)) {
        const std::string_view id = bytes.substr(at, 4);
        const std::uint32_t size = u32(bytes, at + 4);
        const std::size_t body = at + 8;
        // Written as a comparison with the bytes left, rather than adding body and size, so a size
        // near 4 GiB cannot overflow the sum.
        if (size > bytes.size() - body) {
            return fail(error, "the \"" + std::string(id) + "\" chunk runs past the end of the file");
        }
        if (id == "fmt ") {
            format = bytes.substr(body, size);
        } else if (id == "data") {
            data = bytes.substr(body, size);
        }
        // Chunks are padded to an even length.
        at = body + size + (size & 1u);
    }
    if (!format) {
        return fail(error, "no \"fmt \" chunk");
    }
    if (!data) {
        return fail(error, "no \"data\" chunk");
    }
    // Sixteen bytes hold the tag (0), channels (2), rate (4), byte rate (8), block align (12) and
    // bits (14); byte rate and block align are not used.
    if (format->size() < 16) {
        return fail(error, "the \"fmt \" chunk is too short");
    }
    std::uint16_t tag = u16(*format, 0);
    const std::uint16_t channels = u16(*format, 2);
    const std::uint32_t rate = u32(*format, 4);
    const std::uint16_t bits = u16(*format, 14);
    if (tag == kFormatExtensible) {
        // The sub-format GUID starts with the format tag it stands for.
        if (format->size() < 40) {
            return fail(error, "the extensible \"fmt \" chunk is too short");
        }
        tag = u16(*format, 24);
    }
    if (tag != kFormatPcm) {
        return fail(error, "not integer PCM (format " + std::to_string(tag) + ")");
    }
    if (channels != 1 && channels != 2) {
        return fail(error, std::to_string(channels) + " channels (one or two are played)");
    }
    if (bits != 8 && bits != 16) {
        return fail(error, std::to_string(bits) + " bits per sample (8 or 16 are played)");
    }
    if (rate < 8000 || rate > 192000) {
        return fail(error, "a rate of " + std::to_string(rate) + " frames per second");
    }
    // For example, stereo 16-bit gives 2 * 2 = 4 bytes per frame; a 10-byte data chunk then holds
    // 2 frames, and its last 2 bytes are dropped.
    const std::size_t bytesPerFrame = static_cast<std::size_t>(channels) * (bits / 8u);
    const std::size_t frames = data->size() / bytesPerFrame;
    if (frames == 0) {
        return fail(error, "no sound in the \"data\" chunk");
    }

    PcmSound sound;
    sound.channels = channels;
    sound.sampleRate = static_cast<int>(rate);
    const std::size_t count = frames * channels;
    sound.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (bits == 8) {
            // 8-bit samples are unsigned around 128.
            const int v = static_cast<unsigned char>((*data)[i]) - 128;
            // For example, byte 0 gives -128 * 256 = -32768 and byte 255 gives 127 * 256 = 32512.
            sound.samples[i] = static_cast<std::int16_t>(v * 256);
        } else {
            // The little-endian bit pattern is taken as a signed sample.
            sound.samples[i] = static_cast<std::int16_t>(u16(*data, 2 * i));
        }
    }
    return sound;
}

std::optional<PcmSound> readWavFile(const std::filesystem::path& file, std::string& error) {
    std::error_code ec;
    // The error_code overload reports a missing or unreadable file instead of throwing, and the
    // size is checked before the whole file is read into memory.
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) {
        return fail(error, file.string() + ": " + ec.message());
    }
    if (size > kMaxFileBytes) {
        return fail(error, file.string() + ": too large for a sound effect");
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that failed to open leaves the stream neither good nor at its end, so it is reported
    // here instead of being decoded as empty bytes.
    if (!in.good() && !in.eof()) {
        return fail(error, file.string() + ": cannot be read");
    }
    auto sound = decodeWav(bytes, error);
    if (!sound) {
        // The reason from decodeWav gets the path in front.
        error = file.string() + ": " + error;
    }
    return sound;
}

}  // namespace ridenear::platform::native
