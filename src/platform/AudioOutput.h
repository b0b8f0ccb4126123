#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace ridenear::platform {

// One loaded sound, ready to be played. Playback runs off the caller's
// thread; every call returns at once. Destroying the player stops it.
class AudioPlayer {
  public:
    virtual ~AudioPlayer() = default;

    // Plays the sound from its beginning (from the beginning again when it is
    // playing). False when playback could not start.
    virtual bool play() = 0;
    // Stops at once; nothing happens when it is not playing.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // From 0 (silent) to 1 (as recorded); other values are clamped.
    virtual void setVolume(float volume) = 0;
    virtual float volume() const = 0;
};

// The machine's sound output. Sounds of the app mix with whatever else is
// playing. A machine without an audio device has none installed.
class AudioOutput {
  public:
    virtual ~AudioOutput() = default;

    // A player for a sound file, or none when the file cannot be read or is
    // not a sound this output plays; `error` (when given) then says why.
    virtual std::shared_ptr<AudioPlayer> createPlayer(const std::filesystem::path& file,
                                                      std::string* error = nullptr) = 0;

    // A player for one of the app's sound resources, by name and type.
    std::shared_ptr<AudioPlayer> createPlayerForResource(const std::string& name, const std::string& type,
                                                         std::string* error = nullptr) {
        return createPlayer(resourcePath(name, type), error);
    }

    // Where a sound resource lives: the resource folder's "sounds" folder,
    // "<name>.<type>".
    static std::filesystem::path resourcePath(const std::string& name, const std::string& type);
};

}  // namespace ridenear::platform
