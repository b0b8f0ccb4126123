/*
 * Tests SoundEffectHelper, the shared sound player, against a recording audio output installed
 * through the fake services. RecordingOutput hands out RecordingPlayer objects and keeps them. A
 * test can then inspect which file each player was given, its volume, and whether it is still
 * playing. Because the helper is a shared instance, each test prepares its services before calling
 * it.
 */
#include "app/helpers/SoundEffectHelper.h"

#include <gtest/gtest.h>

#include "base/Log.h"
#include "platform/AudioOutput.h"
#include "platform/fake/TestServices.h"

namespace ridenear::app {
namespace {

// A player that only remembers what it was told.
class RecordingPlayer final : public platform::AudioPlayer {
  public:
    explicit RecordingPlayer(std::filesystem::path path) : file(std::move(path)) {}
    // Playing always succeeds. level starts at 0.25, so a later reading of 1.0 shows the helper
    // set the volume itself.
    bool play() override {
        playing = true;
        ++plays;
        return true;
    }
    void stop() override { playing = false; }
    bool isPlaying() const override { return playing; }
    void setVolume(float v) override { level = v; }
    float volume() const override { return level; }

    std::filesystem::path file;
    bool playing = false;
    int plays = 0;
    float level = 0.25f;
};

// An output that makes recording players, or fails for files named "broken".
class RecordingOutput final : public platform::AudioOutput {
  public:
    std::shared_ptr<platform::AudioPlayer> createPlayer(const std::filesystem::path& file,
                                                        std::string* error) override {
        // stem drops the directory and extension, so "/nowhere/broken.wav" fails. The error text
        // is written only when a pointer is given.
        if (file.stem() == "broken") {
            if (error) {
                *error = "not a RIFF/WAVE file";
            }
            return nullptr;
        }
        players.push_back(std::make_shared<RecordingPlayer>(file));
        return players.back();
    }
    std::vector<std::shared_ptr<RecordingPlayer>> players;
};

TEST(SoundEffectHelperTest, WithoutASoundDeviceNothingPlaysAndNothingFails) {
    platform::fake::TestServices services;
    // The default fake services have no audio output. The helper must then make no player and log
    // nothing.
    ASSERT_EQ(services.services().audio, nullptr);
    base::ScopedLogCapture logs;
    SoundEffectHelper& sounds = SoundEffectHelper::sharedInstance();
    sounds.playMessageSent();
    sounds.playMessageReceived();
    EXPECT_EQ(sounds.currentPlayer(), nullptr);
    EXPECT_TRUE(logs.lines().empty());
}

TEST(SoundEffectHelperTest, ANewSoundStopsTheOneStillPlaying) {
    platform::fake::TestServices services;
    auto output = std::make_shared<RecordingOutput>();
    services.services().audio = output;
    // The recording output is installed before the helper's first call in this test.
    services.reinstall();
    SoundEffectHelper& sounds = SoundEffectHelper::sharedInstance();

    sounds.playMessageSent();
    ASSERT_EQ(output->players.size(), 1u);
    auto sent = output->players[0];
    EXPECT_EQ(sent->file,
              platform::AudioOutput::resourcePath("badminton_racket_fast_movement_swoosh_005", "wav"));
    // Both bundled sounds must resolve to files that exist on disk, not just to the right names.
    EXPECT_TRUE(std::filesystem::exists(sent->file)) << sent->file;
    EXPECT_TRUE(sent->playing);
    EXPECT_EQ(sent->level, 1.0f);
    EXPECT_EQ(sounds.currentPlayer(), sent);

    sounds.playMessageReceived();
    ASSERT_EQ(output->players.size(), 2u);
    auto received = output->players[1];
    // Starting the second sound stops the first, so at most one of them plays.
    EXPECT_FALSE(sent->playing);
    EXPECT_TRUE(received->playing);
    EXPECT_EQ(received->file.filename(), "multimedia_pop_up_alert_tone_2.wav");
    EXPECT_TRUE(std::filesystem::exists(received->file)) << received->file;
    EXPECT_EQ(sounds.currentPlayer(), received);

    // A file that cannot be played stops the last sound and leaves no player.
    base::ScopedLogCapture logs;
    // createPlayer returns null for this stem. The earlier sound still stops, the current player
    // clears, and the log names the file.
    sounds.play("/nowhere/broken.wav");
    EXPECT_FALSE(received->playing);
    EXPECT_EQ(sounds.currentPlayer(), nullptr);
    EXPECT_TRUE(logs.contains("broken.wav"));
}

}  // namespace
}  // namespace ridenear::app
