/*
 * Plays a polyphonic generator with two voices per track. tick() applies a row's parameter bytes,
 * latches each track's note byte, refreshes both voices, and then dispatchNotes() starts or
 * releases them. work() renders every voice in one pass. The parallel path splits the rendering
 * voices into parts: prepareParts() sizes the buffers once, planParts() chooses the split for a
 * block, workPart() renders one part with the random state advanced past earlier voices' draws,
 * and joinParts() adds parts 1 and later into part 0's buffer.
 */
#include "machines/generators/poly_synth.h"

#include <algorithm>

#include "dsp/lanes/voice_lanes.h"
#include "dsp/random.h"

#include "machines/machine_types.h"

namespace sp {

PolySynth::PolySynth(const MachineRecord& record, SynthContext& context)
    : rows_(record.rowCount, ParamBytes + std::max(record.trackCount, 0), record.data),
      trackCount_(std::clamp(record.trackCount, 0, MaxTracks)),
      noteTable_(buildNoteTable()),
      random_(context.random) {
  voices_.reserve(size_t(2 * trackCount_));
  for (int v = 0; v < 2 * trackCount_; ++v) voices_.emplace_back(context.random);
  scratch_.resize(1);
}

void PolySynth::exchangeState(StateArchive& archive) {
  archive.fields(rows_, params_, notes_);
  for (uint8_t& current : currentVoice_) archive.bounded(current, uint8_t(0), uint8_t(1));
  for (PolyVoice& voice : voices_) archive.field(voice);
}

void PolySynth::tick() {
  const auto row = rows_.next();
  if (row.empty()) return;
  // Only the parameter bytes go through applyRow. A note byte of NoNote keeps the note already
  // latched.
  applyRow(row.first(ParamBytes), params_);
  const std::span<const uint8_t, ParamBytes> params(params_);
  for (int t = 0; t < trackCount_; ++t) {
    const uint8_t note = row[size_t(ParamBytes + t)];
    if (note != NoNote) notes_[size_t(t)] = note;
    voices_[size_t(2 * t)].refresh(params);
    voices_[size_t(2 * t + 1)].refresh(params);
  }
  dispatchNotes();
}

void PolySynth::dispatchNotes() {
  for (int t = 0; t < trackCount_; ++t) {
    const uint8_t n = notes_[size_t(t)];
    // c is the index, 0 or 1, of the voice in the pair that took the track's last note.
    const int c = currentVoice_[size_t(t)];
    PolyVoice* pair = &voices_[size_t(2 * t)];
    if (n == NoteOff) {
      // Repeated at every row until a new note arrives; a second release is harmless.
      for (int v = 0; v < 2; ++v)
        if (!pair[v].silent()) pair[v].noteOn(NoteOff, noteTable_);
    } else if (n != NoNote) {
      // With a glide time, the same voice takes the new note. Without one, that voice is released,
      // the other voice of the pair starts, and currentVoice_ flips.
      if (params_[PolyVoice::GlideTime] != 0) {
        pair[c].noteOn(n, noteTable_);
      } else {
        pair[c].noteOn(NoteOff, noteTable_);
        pair[1 - c].noteOn(n, noteTable_);
        currentVoice_[size_t(t)] = uint8_t(1 - c);
      }
      notes_[size_t(t)] = NoNote;
    }
  }
}

bool PolySynth::work(float* buffer, int frames) { return workWithRandom(buffer, frames, random_); }

bool PolySynth::workWithRandom(float* buffer, int frames, Random& random) {
  std::fill_n(buffer, size_t(frames) * 2, 0.0f);
  renderVoices(voices_.data(), int(voices_.size()), buffer, 0, frames, random, scratch_[0]);
  // This reports true whenever there is a track, even if every voice is silent.
  return trackCount_ > 0;
}

uint64_t PolySynth::randomDraws(int frames) const {
  uint64_t draws = 0;
  for (const PolyVoice& v : voices_) draws += v.randomDraws(frames);
  return draws;
}

int PolySynth::prepareParts(int parts, int maxFrames, size_t& memoryBudget) {
  const size_t voices = voices_.size();
  // One slice of 2 x maxFrames floats per voice. For example, 8 voices and 512 frames need 8192
  // floats, or 32768 bytes.
  const size_t floats = voices * 2 * size_t(std::max(maxFrames, 0));
  preparedParts_ = std::min(parts, int(voices));
  // With fewer than 2 parts, or more memory than the budget allows, it falls back to one part and
  // takes nothing from the budget.
  if (preparedParts_ < 2 || floats * sizeof(float) > memoryBudget) {
    preparedParts_ = 1;
    voiceOutputs_ = {};
    return 1;
  }
  memoryBudget -= floats * sizeof(float);
  maxFrames_ = maxFrames;
  voiceOutputs_.assign(floats, 0.0f);
  partStart_.assign(size_t(preparedParts_) + 1, 0);
  partDraws_.assign(size_t(preparedParts_), 0);
  voiceRenders_.assign(voices, 0);
  scratch_.resize(size_t(preparedParts_));
  return preparedParts_;
}

int PolySynth::planParts(int frames) {
  const int voices = int(voices_.size());
  int rendering = 0;
  int copies = 0;
  for (int v = 0; v < voices; ++v) {
    const PolyVoice& voice = voices_[size_t(v)];
    voiceRenders_[size_t(v)] = voice.rendersNext() ? 1 : 0;
    if (voice.rendersNext()) {
      ++rendering;
      copies += voice.unisonCount();
    }
  }
  // The block is split only when the unison copies of the rendering voices reach SplitCopies, and
  // never into more parts than there are rendering voices.
  plannedParts_ = copies >= SplitCopies ? std::min(preparedParts_, rendering) : 1;
  if (plannedParts_ < 1) plannedParts_ = 1;
  // Part p begins at rendering voice number p x rendering / parts, rounded
  // up (part 0, which has no join to pay for, takes the odd one).
  int part = 1;
  int seen = 0;
  uint64_t draws = 0;
  partStart_[0] = 0;
  partDraws_[0] = 0;
  for (int v = 0; v < voices && part < plannedParts_; ++v) {
    if (voiceRenders_[size_t(v)] != 0) {
      // Example: with 5 rendering voices and 2 parts, part 1 begins at rendering voice (5 + 1) / 2
      // = 3, so part 0 renders three voices and part 1 renders two.
      if (seen == (part * rendering + plannedParts_ - 1) / plannedParts_) {
        partStart_[size_t(part)] = v;
        partDraws_[size_t(part)] = draws;
        ++part;
      }
      ++seen;
    }
    // Draws are counted for every voice in order, so partDraws_ holds the draws that a single pass
    // makes before the part's first voice.
    draws += voices_[size_t(v)].randomDraws(frames);
  }
  partStart_[size_t(plannedParts_)] = voices;
  return plannedParts_;
}

void PolySynth::workPart(int part, float* buffer, int frames, const Random& start) {
  if (part >= plannedParts_) return;
  Random random = start;
  // Skipping the earlier voices' draws gives this part's voices the same random numbers that the
  // single pass would give them.
  random.skip(partDraws_[size_t(part)]);
  const int first = partStart_[size_t(part)];
  const int end = partStart_[size_t(part) + 1];
  const size_t count = size_t(frames) * 2;
  VoiceGroupScratch& scratch = scratch_[size_t(part)];
  // Part 0 renders straight into the buffer like work(). Other parts write into per-voice slices
  // of voiceOutputs_, which joinParts() adds later.
  if (part == 0) {
    std::fill_n(buffer, count, 0.0f);
    renderVoices(voices_.data() + first, end - first, buffer, 0, frames, random, scratch);
    return;
  }
  const size_t stride = 2 * size_t(maxFrames_);
  for (int v = first; v < end; ++v)
    if (voiceRenders_[size_t(v)] != 0) std::fill_n(voiceOutputs_.data() + size_t(v) * stride, count, 0.0f);
  renderVoices(voices_.data() + first, end - first, voiceOutputs_.data() + size_t(first) * stride, stride, frames, random,
               scratch);
}

bool PolySynth::joinParts(float* buffer, int frames) {
  const size_t count = size_t(frames) * 2;
  // A voice rendered alone holds float(left + 0.0), which is
  // left itself but for a zero's sign; the sum it is added to is never -0.0
  // (it starts at +0.0, and a sum is -0.0 only when both terms are), so the
  // sign makes no difference.
  for (int v = partStart_[1]; v < partStart_[size_t(plannedParts_)]; ++v) {
    if (voiceRenders_[size_t(v)] == 0) continue;
    const float* out = voiceOutputs_.data() + size_t(v) * 2 * size_t(maxFrames_);
    // Voices are added one by one in voice order onto part 0's sum, the same order of accumulation
    // as the single pass.
    for (size_t i = 0; i < count; ++i) buffer[i] = float(voiceOutput<ScalarLanes>(double(out[i]), double(buffer[i])));
  }
  return trackCount_ > 0;
}

}  // namespace sp
