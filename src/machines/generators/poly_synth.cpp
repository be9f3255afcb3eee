#include "machines/generators/poly_synth.h"

#include <algorithm>

#include "machines/machine_types.h"

namespace sp {

PolySynth::PolySynth(const MachineRecord& record, SynthContext& context)
    : rows_(record.rowCount, ParamBytes + std::max(record.trackCount, 0), record.data),
      trackCount_(std::clamp(record.trackCount, 0, MaxTracks)),
      noteTable_(buildNoteTable()) {
  voices_.reserve(size_t(2 * trackCount_));
  for (int v = 0; v < 2 * trackCount_; ++v) voices_.emplace_back(context.random);
}

void PolySynth::tick() {
  const auto row = rows_.next();
  if (row.empty()) return;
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
    const int c = currentVoice_[size_t(t)];
    PolyVoice* pair = &voices_[size_t(2 * t)];
    if (n == NoteOff) {
      // Repeated at every row until a new note arrives; a second release is harmless.
      for (int v = 0; v < 2; ++v)
        if (!pair[v].silent()) pair[v].noteOn(NoteOff, noteTable_);
    } else if (n != NoNote) {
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

int PolySynth::work(float* buffer, int frames, float amplitude) {
  std::fill_n(buffer, size_t(frames) * 2, 0.0f);
  for (PolyVoice& v : voices_) v.render(buffer, frames, amplitude);
  return trackCount_ > 0 ? 1 : 0;
}

}  // namespace sp
