#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machines/generators/note_table.h"
#include "machines/generators/sampler_voice.h"
#include "machines/generators/wave_decoder.h"
#include "machines/machine.h"
#include "machines/machine_types.h"
#include "machines/param_rows.h"

namespace sp {

// Machine type 18: plays the GSM 6.10 waves of its record, decoded once at
// construction, on two voices per track (up to 10 tracks). A row holds five
// bytes per track: note (0 none, 255 off), wave slot, volume (x/128, 0 as
// 128) and two bytes that are kept but unused; all five are copied as they
// stand, 255 included.
class Sampler final : public Machine {
 public:
  // The bytes of one track.
  enum TrackParam { Note, Wave, Volume, Reserved3, Reserved4, TrackBytes };
  // Volume byte of full level (1.0); a volume byte of 0 plays as it.
  static constexpr uint8_t FullVolume = 128;
  static constexpr int VoiceCount = 2 * MaxTracks;

  // Reads the record's wave entries and decodes each wave into its slot (a
  // wave that cannot be decoded, in whole or in part, gets one warning naming
  // the machine and the slot), then copies the rows.
  explicit Sampler(const MachineRecord& record);

  // Copies the next row into the tracks' current bytes and starts or stops
  // notes: a note goes to the track's first voice when its flag is clear,
  // otherwise to the second voice (restarting it); a note off stops both.
  void tick() override;

  // Clears `frames` frames of `buffer` and adds every flagged voice; returns
  // true when a voice was flagged. A voice stopped by a note off is still
  // rendered in the next call, as its flag is cleared only after it.
  bool work(float* buffer, int frames) override;
  bool overwritesBuffer() const override { return true; }
  void exchangeState(StateArchive& archive) override {
    archive.fields(rows_, current_, voices_);
    for (int& flag : flags_) archive.bounded(flag, 0, 1);
  }

  // What could not be decoded: "machine 3 (Sampler), wave slot 1: ...", one
  // sentence per wave.
  const std::vector<std::string>& warnings() const { return warnings_; }
  int waveCount() const { return waveCount_; }
  const WaveSlot& waveSlot(int index) const { return slots_[size_t(index)]; }
  const SamplerVoice& voice(int index) const { return voices_[size_t(index)]; }
  bool voiceFlag(int index) const { return flags_[size_t(index)] != 0; }

 private:
  void handleNotes();
  void startVoice(SamplerVoice& voice, std::span<uint8_t, TrackBytes> track);
  const WaveSlot* slotFor(int waveIndex) const;

  ParamRows rows_;
  int trackCount_ = 0;
  std::array<std::array<uint8_t, TrackBytes>, MaxTracks> current_{};
  std::array<SamplerVoice, VoiceCount> voices_{};
  std::array<int, VoiceCount> flags_{};
  NoteTable noteTable_{};
  std::array<WaveSlot, MaxWaves> slots_{};
  int waveCount_ = 0;
  std::vector<std::string> warnings_;
};

}  // namespace sp
