#pragma once

#include <memory>
#include <string>

#include "base/Settings.h"
#include "platform/AudioOutput.h"

namespace ridenear::platform::native {

// Sound output through ALSA. Plays WAV files (see WavFile.h); each player
// opens the device for as long as it plays, on a thread of its own, so
// several sounds mix where the device allows it (the "default" device
// mixes on desktop systems).
class AlsaAudioOutput final : public AudioOutput {
  public:
    // The output on the named ALSA device, or none when that device cannot
    // be opened for playback (a machine without sound). Probing writes
    // nothing to standard error or to the log: no sound is not an error.
    static std::shared_ptr<AlsaAudioOutput> open(const std::string& device = "default");
    // The output on the device of the setting "audio.device" ("default"
    // when unset).
    static std::shared_ptr<AlsaAudioOutput> fromSettings(const base::Settings& settings);

    std::shared_ptr<AudioPlayer> createPlayer(const std::filesystem::path& file,
                                              std::string* error = nullptr) override;

    const std::string& device() const { return device_; }

  private:
    explicit AlsaAudioOutput(std::string device) : device_(std::move(device)) {}
    std::string device_;
};

}  // namespace ridenear::platform::native
