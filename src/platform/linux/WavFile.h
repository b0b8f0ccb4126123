#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ridenear::platform::native {

// Decoded sound: signed 16-bit samples, channels interleaved.
struct PcmSound {
    int channels = 0;
    int sampleRate = 0;
    std::vector<std::int16_t> samples;

    std::size_t frames() const {
        return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
    }
    double seconds() const { return sampleRate > 0 ? static_cast<double>(frames()) / sampleRate : 0; }
};

// Reads a RIFF/WAVE file of integer PCM: 8 or 16 bits per sample, one or two
// channels, 8000 to 192000 frames per second (also in the extensible header).
// Anything else, a truncated file or a file that is not WAVE gives none and
// a readable reason in `error`.
std::optional<PcmSound> decodeWav(std::string_view bytes, std::string& error);
std::optional<PcmSound> readWavFile(const std::filesystem::path& file, std::string& error);

}  // namespace ridenear::platform::native
