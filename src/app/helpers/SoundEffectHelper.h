#pragma once

#include <filesystem>
#include <memory>

namespace ridenear::platform {
class AudioPlayer;
}

namespace ridenear::app {

// The app's two sound effects, played through the installed audio output
// (none on a machine without sound: then nothing plays and nothing fails).
// One shared instance keeps the sound that plays last alive while it plays.
// Main thread only.
class SoundEffectHelper {
  public:
    static SoundEffectHelper& sharedInstance();

    // The sound resource "badminton_racket_fast_movement_swoosh_005".
    void playMessageSent();
    // The sound resource "multimedia_pop_up_alert_tone_2".
    void playMessageReceived();
    // Stops the sound still playing and plays the file at full volume. A
    // file that cannot be played leaves no player.
    void play(const std::filesystem::path& file);

    // The player of the sound that played last, if any.
    const std::shared_ptr<platform::AudioPlayer>& currentPlayer() const { return _currentPlayer; }

  private:
    SoundEffectHelper() = default;
    std::shared_ptr<platform::AudioPlayer> _currentPlayer;
};

}  // namespace ridenear::app
