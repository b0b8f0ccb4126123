/*
 * Builds WAVE files in memory and checks that decodeWav turns integer PCM into 16-bit samples, and
 * that it refuses unplayable input with a reason naming the problem. readWavFile is run on the
 * app's sound resources, which must be short, audible and not clipped, and on a missing path.
 * Last, AlsaAudioOutput::open is given device names that cannot exist: it must return null without
 * writing to stderr or to the log.
 */
#include "platform/linux/AlsaAudioOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "base/Log.h"
#include "platform/linux/WavFile.h"
#include "support/TempDir.h"

namespace ridenear::platform::native {
namespace {

// Writes the low 16 bits of v low byte first, as RIFF fields are stored; 0x1234 gives the bytes
// 0x34, 0x12.
void put16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFFu);
    out += static_cast<char>((v >> 8) & 0xFFu);
}
// Two halves, low half first, so 0x00010002 becomes 02 00 01 00.
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFFu);
    put16(out, v >> 16);
}

// A WAVE file with the given format fields and sample bytes.
std::string wav(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits, const std::string& data,
                std::uint32_t dataSizeField = 0xFFFFFFFFu) {
    // The fields follow the WAVE fmt chunk order: tag, channels, rate, byte rate, block align,
    // bits. For stereo 16-bit audio at 44100 Hz the byte rate is 44100*2*2 = 176400 and the block
    // align is 4.
    std::string fmt;
    put16(fmt, tag);
    put16(fmt, channels);
    put32(fmt, rate);
    put32(fmt, rate * channels * bits / 8);
    put16(fmt, channels * bits / 8);
    put16(fmt, bits);
    // The extensible form adds an extra-size field of 22, the valid-bits count, a channel mask and
    // a 16-byte sub-format GUID (2 tag bytes plus 14 zero bytes).
    if (tag == 0xFFFE) {
        put16(fmt, 22);
        put16(fmt, bits);
        put32(fmt, channels == 2 ? 3 : 4);
        put16(fmt, 1);  // the sub-format GUID begins with the PCM tag
        fmt += std::string(14, '\0');
    }
    std::string body = "WAVE";
    // A 3-byte chunk with one pad byte comes before "fmt ", so a decoder must walk chunks by their
    // sizes and honour the even-length padding.
    body += "LIST";  // a chunk that readers skip
    put32(body, 3);
    body += "abc";
    body += '\0';  // padding to an even length
    body += "fmt ";
    put32(body, static_cast<std::uint32_t>(fmt.size()));
    body += fmt;
    body += "data";
    // The all-ones default means "use the real length"; any other value is written as given, so a
    // test can claim more data than follows.
    put32(body, dataSizeField == 0xFFFFFFFFu ? static_cast<std::uint32_t>(data.size()) : dataSizeField);
    body += data;
    std::string out = "RIFF";
    // The RIFF size counts every byte after the size field itself, from "WAVE" on.
    put32(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

TEST(WavFileTest, DecodesIntegerPcmToSixteenBitSamples) {
    std::string error;
    // 16-bit stereo: two frames.
    std::string s16;
    // Read as signed little-endian, these give 1, -1, 32767 and -32768; four samples over two
    // channels make two frames.
    for (unsigned v : {0x0001u, 0xFFFFu, 0x7FFFu, 0x8000u}) {
        put16(s16, v);
    }
    auto sound = decodeWav(wav(1, 2, 44100, 16, s16), error);
    ASSERT_TRUE(sound) << error;
    EXPECT_EQ(sound->channels, 2);
    EXPECT_EQ(sound->sampleRate, 44100);
    EXPECT_EQ(sound->frames(), 2u);
    EXPECT_EQ(sound->samples, (std::vector<std::int16_t>{1, -1, 32767, -32768}));

    // 8-bit mono is unsigned around 128.
    sound = decodeWav(wav(1, 1, 8000, 8, std::string("\x80\xFF\x00", 3)), error);
    ASSERT_TRUE(sound) << error;
    // Each 8-bit sample is shifted down by 128 and scaled by 256: 0x80 gives 0, 0xFF gives 32512,
    // 0x00 gives -32768.
    EXPECT_EQ(sound->samples, (std::vector<std::int16_t>{0, 127 * 256, -128 * 256}));

    // The extensible header with a PCM sub-format; a trailing half frame is left out.
    sound = decodeWav(wav(0xFFFE, 1, 48000, 16, std::string("\x10\x00\x20", 3)), error);
    ASSERT_TRUE(sound) << error;
    // With mono 16-bit frames of 2 bytes, the third byte is a half frame and is dropped; bytes 10
    // 00 give 16.
    EXPECT_EQ(sound->samples, (std::vector<std::int16_t>{16}));
}

TEST(WavFileTest, RefusesWhatItCannotPlayWithAReason) {
    const std::string one16 = std::string("\x01\x00", 2);
    std::string truncated = wav(1, 1, 44100, 16, one16 + one16);
    // With the last byte cut off, the data chunk still claims 4 bytes when only 3 remain.
    truncated.resize(truncated.size() - 1);
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty", "", "not a RIFF/WAVE file"},
        {"another format",
         "RIFF\x04\x00\x00\x00"
         "AVI ",
         "not a RIFF/WAVE file"},
        {"floating point", wav(3, 1, 44100, 32, std::string(8, '\0')), "not integer PCM"},
        {"24 bits", wav(1, 1, 44100, 24, std::string(6, '\0')), "24 bits"},
        {"six channels", wav(1, 6, 44100, 16, std::string(12, '\0')), "6 channels"},
        {"no channels", wav(1, 0, 44100, 16, one16), "0 channels"},
        {"odd rate", wav(1, 1, 1000, 16, one16), "rate of 1000"},
        {"no samples", wav(1, 1, 44100, 16, ""), "no sound"},
        {"truncated", truncated, "runs past the end"},
        {"data size beyond the file", wav(1, 1, 44100, 16, one16, 0x7FFFFFF0u), "runs past the end"},
        {"no format", std::string("RIFF\x0c\x00\x00\x00WAVEdata\x00\x00\x00\x00", 20), "no \"fmt \" chunk"},
    };
    // Each case must fail, and its error text must contain the expected phrase, so the messages
    // stay specific.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(decodeWav(c.bytes, error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

TEST(WavFileTest, TheAppsSoundResourcesAreShortAudibleSounds) {
    for (const char* name : {"badminton_racket_fast_movement_swoosh_005", "multimedia_pop_up_alert_tone_2"}) {
        SCOPED_TRACE(name);
        std::string error;
        auto sound = readWavFile(AudioOutput::resourcePath(name, "wav"), error);
        ASSERT_TRUE(sound) << error;
        EXPECT_EQ(sound->channels, 1);
        EXPECT_EQ(sound->sampleRate, 44100);
        EXPECT_GT(sound->seconds(), 0.2);
        EXPECT_LT(sound->seconds(), 0.5);
        double sum = 0;
        int peak = 0;
        for (std::int16_t s : sound->samples) {
            sum += static_cast<double>(s) * s;
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        }
        // An RMS above 1000 (out of 32767) counts as audible; a peak below 32767 means no sample
        // hit full scale.
        const double rms = std::sqrt(sum / static_cast<double>(sound->samples.size()));
        EXPECT_GT(rms, 1000) << "too quiet";
        EXPECT_LT(peak, 32767) << "clipped";
        // It fades out rather than ending in a click.
        EXPECT_LT(std::abs(static_cast<int>(sound->samples.back())), 200);
    }
}

TEST(WavFileTest, AMissingFileIsNamedInTheReason) {
    test::TempDir dir;
    std::string error;
    EXPECT_FALSE(readWavFile(dir / "none.wav", error));
    EXPECT_NE(error.find("none.wav"), std::string::npos) << error;
}

TEST(AlsaAudioOutputTest, NoDeviceMeansNoOutputAndNoComplaint) {
    base::ScopedLogCapture logs;
    ::testing::internal::CaptureStderr();
    auto missing = AlsaAudioOutput::open("hw:CARD=ridenear_no_such_card,DEV=0");
    auto unknown = AlsaAudioOutput::open("no_such_pcm_name");
    // The machine's default device may or may not exist; either way nothing is said.
    auto standard = AlsaAudioOutput::open();
    // Capture ends only after all three opens, so anything any of them prints is caught.
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(stderrText, "");
    EXPECT_TRUE(logs.lines().empty());
    // A machine may have no default device, so the name is checked only when one opened.
    if (standard) {
        EXPECT_EQ(standard->device(), "default");
    }
}

}  // namespace
}  // namespace ridenear::platform::native
