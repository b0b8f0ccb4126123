/*
 * Plays the two message sounds from bundled WAV resources through one player slot. Each play stops
 * and drops the previous player before making a new one, so only the newest effect sounds. When
 * there is no audio output, or the player cannot be made, the slot stays empty; a failed creation
 * is logged with the file name and the output's error text.
 */
#include "app/helpers/SoundEffectHelper.h"

#include "base/Log.h"
#include "platform/AudioOutput.h"
#include "platform/Services.h"

namespace ridenear::app {

namespace {
// The sound resources are our own recordings in WAV form.
constexpr const char* kSoundType = "wav";
}  // namespace

SoundEffectHelper& SoundEffectHelper::sharedInstance() {
    // A function-local static, built on first use and kept for the life of the process.
    static SoundEffectHelper instance;
    return instance;
}

void SoundEffectHelper::playMessageSent() {
    play(platform::AudioOutput::resourcePath("badminton_racket_fast_movement_swoosh_005", kSoundType));
}

void SoundEffectHelper::playMessageReceived() {
    play(platform::AudioOutput::resourcePath("multimedia_pop_up_alert_tone_2", kSoundType));
}

void SoundEffectHelper::play(const std::filesystem::path& file) {
    if (_currentPlayer) {
        _currentPlayer->stop();
    }
    _currentPlayer.reset();
    const auto& output = platform::services().audio;
    if (!output) {
        return;
    }
    std::string error;
    _currentPlayer = output->createPlayer(file, &error);
    if (!_currentPlayer) {
        base::logf("Cannot play the sound {}: {}", file.filename().string(), error);
        return;
    }
    _currentPlayer->setVolume(1.0f);
    _currentPlayer->play();
}

}  // namespace ridenear::app
