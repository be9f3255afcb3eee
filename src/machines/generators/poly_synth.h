#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "machines/generators/note_table.h"
#include "machines/generators/poly_voice.h"
#include "machines/generators/voice_group.h"
#include "machines/machine.h"
#include "machines/param_rows.h"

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

  // Clears the first 2 x `frames` floats of `buffer` and adds every voice
  // (renderVoices: the voices' filters step together).
  // Returns true when the machine has tracks.
  bool work(float* buffer, int frames) override;
  bool workWithRandom(float* buffer, int frames, Random& random) override;
  // The sum of the voices' draws (PolyVoice::randomDraws).
  uint64_t randomDraws(int frames) const override;
  bool overwritesBuffer() const override { return true; }

  // Parts are runs of consecutive voices. Part 0 renders its voices into the
  // buffer as work() does; every other part renders each of its voices on
  // its own (into a buffer of its own), and joinParts adds these in voice
  // order, each as work() would have (the sum in double, rounded to float),
  // so the bits are those of work(). Needs 2 x maxFrames floats per voice.
  int prepareParts(int parts, int maxFrames, size_t& memoryBudget) override;
  // Splits when the voices that render in the block have enough unison
  // copies among them to be worth it (SplitCopies), in runs with as even a
  // number of rendering voices as can be.
  int planParts(int frames) override;
  void workPart(int part, float* buffer, int frames, const Random& random) override;
  bool joinParts(float* buffer, int frames) override;
  void exchangeState(StateArchive& archive) override;

  // The fewest unison copies, over the voices that render in a block, worth
  // splitting a block for.
  static constexpr int SplitCopies = 8;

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
  Random& random_;

  // Working in parts: the voices' own outputs (2 x maxFrames_ floats each),
  // the first voice of each part (partStart_[parts] is the voice count), the
  // draws of the voices before each part's first, and per voice whether it
  // renders in the block.
  int preparedParts_ = 1;
  int maxFrames_ = 0;
  std::vector<float> voiceOutputs_;
  std::vector<int> partStart_;
  std::vector<uint64_t> partDraws_;
  std::vector<uint8_t> voiceRenders_;
  int plannedParts_ = 1;
  // renderVoices' working memory, one per part (work() uses the first).
  std::vector<VoiceGroupScratch> scratch_;
};

}  // namespace sp
