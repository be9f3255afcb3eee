#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "machines/machine.h"
#include "machines/param_rows.h"
#include "machines/generators/note_table.h"
#include "machines/generators/poly_voice.h"

namespace sp {

// Subtractive synthesizer (type 20) with up to 10 tracks. A row holds the 29
// sound parameters shared by every voice, then one note byte per track
// (0 none, 255 note off). Each track plays on a pair of voices: with gliding
// off, notes alternate between the two so that a released note rings out on
// one while the next starts on the other; with gliding on, the track stays on
// one voice, which glides from note to note.
class PolySynth final : public Machine {
 public:
  static constexpr int ParamBytes = PolyVoice::ParamBytes;

  // Builds 2 x trackCount voices, voice 0 first; each draws its start phases
  // from the context's random source. trackCount 0..10.
  PolySynth(const MachineRecord& record, SynthContext& context);

  // Takes the next row: parameters (255 keeps a byte), note bytes (0 keeps a
  // track's pending byte), refreshes every voice and dispatches the notes.
  // Nothing once the rows are used up.
  void tick() override;

  // Clears the first 2 x `frames` floats of `buffer` and adds every voice.
  // Returns 1 when the machine has tracks, 0 without.
  int work(float* buffer, int frames, float amplitude) override;

  const PolyVoice& voice(int index) const { return voices_[size_t(index)]; }
  // Which voice of track t's pair (0 or 1) holds its current note.
  int currentVoice(int track) const { return currentVoice_[size_t(track)]; }
  // Track t's pending note byte (255 stays pending until a note replaces it).
  int pendingNote(int track) const { return notes_[size_t(track)]; }

 private:
  void dispatchNotes();

  ParamRows rows_;
  std::array<uint8_t, ParamBytes> params_{};
  std::array<uint8_t, 10> notes_{};
  int trackCount_ = 0;
  std::vector<PolyVoice> voices_;
  std::array<uint8_t, 10> currentVoice_{};
  NoteTable noteTable_{};
};

}  // namespace sp
