/*
 * Turns an SDL audio device into the reader of the looping buffer: SDL's audio thread calls
 * copyFromRing, which copies from the ring and moves its play cursor, while the stream thread
 * writes through lock and unlock. open must succeed before play or stop do anything. release
 * closes the device and gives back the subsystem reference that open took. listOutputDevices takes
 * and gives back its own reference.
 */
#include "audio/sdl_output.h"

#include <cstring>

#include <SDL.h>
#ifdef SONGPLAYER_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace sp {

namespace {

// Device buffer: 1024 frames (23 ms), small beside the two-second stream buffer.
constexpr int DeviceFrames = 1024;

// Runs on SDL's audio thread; len is the byte count SDL asks for, and reading exactly that much
// advances the play cursor by it.
void copyFromRing(void* ring, Uint8* stream, int len) { static_cast<StreamRing*>(ring)->read(stream, uint32_t(len)); }

// Each success takes a reference on SDL's audio subsystem that a matching SDL_QuitSubSystem must
// give back.
bool initAudio(std::string& reason) {
  // The program handles SIGINT and SIGTERM itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    reason = SDL_GetError();
    return false;
  }
  return true;
}

void dropSdlMessage(void*, int, SDL_LogPriority, const char*) {}

#ifdef SONGPLAYER_HAVE_ALSA
void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
#endif

}  // namespace

void showAudioLibraryMessages(bool show) {
  if (show) {
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_INFO);
  } else {
    SDL_LogSetOutputFunction(dropSdlMessage, nullptr);
  }
#ifdef SONGPLAYER_HAVE_ALSA
  // SDL loads the same ALSA library; a null handler is ALSA's default (stderr).
  snd_lib_error_set_handler(show ? nullptr : dropAlsaMessage);
#endif
}

bool SdlOutput::open(const std::string& deviceName, std::string& reason) {
  // Closes any earlier device and subsystem reference, so reopening does not leak them.
  release();
  if (!initAudio(reason)) return false;
  // Set before the device opens, so the release on a failed open still quits the subsystem.
  subsystem_ = true;

  SDL_AudioSpec want{};
  want.freq = StreamRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = DeviceFrames;
  want.callback = copyFromRing;
  // The callback reads this object's ring, so the device must be closed before the ring goes; the
  // destructor's release does that.
  want.userdata = &ring_;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the hardware takes.
  device_ = SDL_OpenAudioDevice(deviceName.empty() ? nullptr : deviceName.c_str(), 0, &want, &have, 0);
  if (device_ == 0) {
    reason = SDL_GetError();
    if (reason.empty()) reason = "cannot open the device";
    release();
    return false;
  }

  // Clear the whole buffer: playback starts with two seconds of silence.
  LockedRegions regions;
  // Offset 0 cannot wrap, so the whole buffer comes back as the first region alone, and only that
  // region needs clearing.
  ring_.lock(0, StreamBytes, regions);
  std::memset(regions.first, 0, regions.firstBytes);
  ring_.unlock();
  return true;
}

void SdlOutput::release() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  if (subsystem_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
  }
}

bool SdlOutput::play() {
  if (device_ == 0) return false;
  SDL_PauseAudioDevice(device_, 0);
  return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING;
}

void SdlOutput::stop() {
  if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
}

std::string SdlOutput::driverName() const {
  const char* name = device_ != 0 ? SDL_GetCurrentAudioDriver() : nullptr;
  return name ? name : "";
}

bool listOutputDevices(std::vector<std::string>& names, std::string& driver, std::string& reason) {
  names.clear();
  if (!initAudio(reason)) return false;
  const char* current = SDL_GetCurrentAudioDriver();
  driver = current ? current : "";
  const int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    if (name) names.emplace_back(name);
  }
  // Gives back the reference initAudio took.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return true;
}

}  // namespace sp
