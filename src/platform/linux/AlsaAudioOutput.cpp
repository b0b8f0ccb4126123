/*
 * Plays WAV files through ALSA. `open` only checks that the device can be opened, then closes it
 * again. `createPlayer` reads and decodes the whole file up front and hands the samples to a
 * player. Each `play` opens the device on its own, starts a thread that writes the samples in 20
 * ms chunks scaled by the current volume, waits for the buffered end to play out, and closes the
 * device. `stop` and the destructor join that thread, so it never outlives its player.
 */
#include "platform/linux/AlsaAudioOutput.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/WavFile.h"

namespace ridenear::platform::native {

namespace {

// ALSA prints its own complaints to standard error (a missing card, an
// unknown device name). The app reports what matters itself.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// `call_once` installs the silent handler a single time, even when outputs are opened from several
// threads.
void silenceAlsaOnce() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(quietAlsa); });
}

// One sound on one device. Only one playback thread runs per player at a time.
class AlsaPlayer final : public AudioPlayer {
  public:
    AlsaPlayer(std::string device, std::shared_ptr<const PcmSound> sound)
        : device_(std::move(device)), sound_(std::move(sound)) {}
    ~AlsaPlayer() override { stop(); }
    AlsaPlayer(const AlsaPlayer&) = delete;
    AlsaPlayer& operator=(const AlsaPlayer&) = delete;

    bool play() override {
        // Ends and joins any earlier playback first, so a new `play` restarts the sound from the
        // beginning.
        stop();
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) {
            return false;
        }
        // 0.1 s of buffer; ALSA converts the rate where the device needs it.
        if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                               static_cast<unsigned>(sound_->channels),
                               static_cast<unsigned>(sound_->sampleRate), 1, 100000) < 0) {
            // The device opened above is closed again before reporting failure.
            snd_pcm_close(pcm);
            return false;
        }
        stopRequested_ = false;
        playing_ = true;
        // The thread uses `this`; it stays valid because `stop`, which the destructor calls, joins
        // the thread.
        thread_ = std::thread([this, pcm] { run(pcm); });
        return true;
    }

    void stop() override {
        // Set before the join, so the thread leaves both its write loop and its drain loop within
        // about one chunk or one 10 ms sleep.
        stopRequested_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        playing_ = false;
    }

    bool isPlaying() const override { return playing_; }
    void setVolume(float volume) override { volume_ = std::clamp(volume, 0.0f, 1.0f); }
    float volume() const override { return volume_; }

  private:
    // Runs on the playback thread. It owns `pcm` and always drops and closes it before returning.
    void run(snd_pcm_t* pcm) {
        const auto channels = static_cast<std::size_t>(sound_->channels);
        // Writes of 20 ms, so a stop takes effect quickly.
        const std::size_t chunkFrames =
            std::max<std::size_t>(1, static_cast<std::size_t>(sound_->sampleRate) / 50);
        // For example, 44100 Hz stereo gives 882 frames per chunk, which is 1764 interleaved
        // samples.
        std::vector<std::int16_t> chunk(chunkFrames * channels);
        std::size_t frame = 0;
        const std::size_t total = sound_->frames();
        while (frame < total && !stopRequested_) {
            const std::size_t n = std::min(chunkFrames, total - frame);
            // Read once per chunk, so a `setVolume` takes effect within about 20 ms.
            const float volume = volume_;
            for (std::size_t i = 0; i < n * channels; ++i) {
                // The volume is clamped to 0 to 1, so the scaled value stays in 16-bit range; the
                // cast rounds toward zero.
                chunk[i] = static_cast<std::int16_t>(
                    static_cast<float>(sound_->samples[frame * channels + i]) * volume);
            }
            // Counts frames, not samples; it may write fewer frames than `n`.
            snd_pcm_sframes_t written = snd_pcm_writei(pcm, chunk.data(), n);
            if (written < 0) {
                // Silent recovery from an underrun or suspend; a result of 0 makes the loop write
                // the same frames again.
                written = snd_pcm_recover(pcm, static_cast<int>(written), 1);
            }
            if (written < 0) {
                break;
            }
            // Moves on by the frames actually written, so a short write resumes where it stopped.
            frame += static_cast<std::size_t>(written);
        }
        // Let the buffered end play out unless asked to stop.
        snd_pcm_sframes_t delay = 0;
        // Polls every 10 ms instead of draining in one call, so that `stop` can cut the tail
        // short. It also stops if the delay cannot be read.
        while (!stopRequested_ && snd_pcm_delay(pcm, &delay) == 0 && delay > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        snd_pcm_drop(pcm);
        snd_pcm_close(pcm);
        // Set on the thread too, so `isPlaying` turns false when a sound ends by itself.
        playing_ = false;
    }

    std::string device_;
    std::shared_ptr<const PcmSound> sound_;
    std::atomic<float> volume_{1.0f};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> playing_{false};
    std::thread thread_;
};

}  // namespace

std::shared_ptr<AlsaAudioOutput> AlsaAudioOutput::open(const std::string& device) {
    silenceAlsaOnce();
    snd_pcm_t* pcm = nullptr;
    // Non-blocking, so a device busy with another program fails at once instead of hanging.
    if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        return nullptr;
    }
    snd_pcm_close(pcm);
    // `new` is used because the constructor is private, which `make_shared` cannot reach.
    return std::shared_ptr<AlsaAudioOutput>(new AlsaAudioOutput(device));
}

std::shared_ptr<AlsaAudioOutput> AlsaAudioOutput::fromSettings(const base::Settings& settings) {
    return open(settings.getString("audio.device", "default"));
}

std::shared_ptr<AudioPlayer> AlsaAudioOutput::createPlayer(const std::filesystem::path& file,
                                                           std::string* error) {
    std::string reason;
    // The whole file is decoded now, so a bad file fails here and not during `play`.
    auto sound = readWavFile(file, reason);
    if (!sound) {
        if (error) {
            *error = reason;
        }
        return nullptr;
    }
    return std::make_shared<AlsaPlayer>(device_, std::make_shared<const PcmSound>(std::move(*sound)));
}

}  // namespace ridenear::platform::native
