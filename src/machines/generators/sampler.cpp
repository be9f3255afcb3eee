/*
 * Plays decoded waves on pairs of voices per track. The constructor decodes each wave entry into
 * its slot and collects a warning for each failure. tick copies each track's bytes of the next row
 * into current_ and starts or stops voices in handleNotes. work renders the voices whose flags are
 * set and then refreshes each flag from its voice's playing state.
 */
#include "machines/generators/sampler.h"

#include <algorithm>
#include <cmath>

#include "dsp/sample_rate.h"

namespace sp {

Sampler::Sampler(const MachineRecord& record)
    : trackCount_(std::clamp(record.trackCount, 0, MaxTracks)), noteTable_(buildNoteTable()) {
  const std::string machine =
      record.index >= 0 ? "machine " + std::to_string(record.index) + " (Sampler)" : std::string("Sampler");
  waveCount_ = int(record.waves.size());
  for (const WaveEntry& entry : record.waves) {
    if (entry.waveIndex >= MaxWaves) continue;  // the loader rejects such records
    WaveSlot& slot = slots_[size_t(entry.waveIndex)];
    // A later entry with the same wave index replaces the earlier one.
    slot = WaveSlot{};
    slot.filled = true;
    slot.decodedLength = entry.decodedLength;
    slot.compressedLength = entry.compressedLength;
    slot.sourceFormat = entry.format;
    const std::string problem = decodeWave(slot, entry.payload);
    if (!problem.empty()) warnings_.push_back(machine + ", wave slot " + std::to_string(entry.waveIndex) + ": " + problem);
  }
  rows_ = ParamRows(record.rowCount, TrackBytes * std::max(record.trackCount, 0), record.rows());
}

void Sampler::tick() {
  const std::span<const uint8_t> row = rows_.next();
  if (row.empty()) return;
  for (int t = 0; t < trackCount_; ++t) std::copy_n(row.begin() + t * TrackBytes, TrackBytes, current_[size_t(t)].begin());
  handleNotes();
}

void Sampler::handleNotes() {
  for (int t = 0; t < trackCount_; ++t) {
    std::array<uint8_t, TrackBytes>& track = current_[size_t(t)];
    const size_t a = size_t(2 * t), b = a + 1;
    const uint8_t note = track[Note];
    if (note == NoNote) continue;
    if (note == NoteOff) {
      // A note off reaches only voices flagged as playing, and it stops them.
      if (flags_[a]) startVoice(voices_[a], track);
      if (flags_[b]) startVoice(voices_[b], track);
      continue;
    }
    // A new note takes the first voice when it is free, otherwise the second;
    // the voice it does not take plays on to the end of its wave.
    const size_t v = flags_[a] ? b : a;
    startVoice(voices_[v], track);
    flags_[v] = 1;
    track[Note] = NoNote;
  }
}

const WaveSlot* Sampler::slotFor(int waveIndex) const {
  if (waveIndex >= MaxWaves || !slots_[size_t(waveIndex)].filled) return nullptr;
  return &slots_[size_t(waveIndex)];
}

void Sampler::startVoice(SamplerVoice& voice, std::span<uint8_t, TrackBytes> track) {
  const uint8_t note = track[Note];
  if (note == NoteOff) {
    voice.playing = 0;
    return;
  }
  voice.waveIndex = track[Wave];
  // Volume 0 plays as full, and full is written back into the track.
  if (track[Volume] == 0) track[Volume] = FullVolume;
  voice.volumeByte = track[Volume];
  const WaveSlot* slot = slotFor(voice.waveIndex);
  const double rate = slot ? double(slot->sourceFormat.samplesPerSecond) : 0.0;
  // Pitch relative to MiddleC times the wave's rate over the output rate: a wave at half the
  // output rate plays MiddleC at 0.5 samples per frame. A missing slot gives rate 0, so the
  // position stays still.
  voice.increment = float(double(noteTable_[note]) / double(noteTable_[MiddleC]) * (rate / double(SampleRate)));
  voice.playing = 1;
  voice.position = 0.0f;
  // Volume 128 gives 1.0, and 255 gives about 1.99.
  voice.volume = float(double(voice.volumeByte) * 0.0078125);  // byte / FullVolume
}

bool Sampler::work(float* buffer, int frames) {
  std::fill_n(buffer, size_t(std::max(frames, 0)) * 2, 0.0f);
  bool result = false;
  for (int i = 0; i < 2 * trackCount_; ++i) {
    SamplerVoice& voice = voices_[size_t(i)];
    if (flags_[size_t(i)]) {
      renderSamplerVoice(voice, slotFor(voice.waveIndex), buffer, frames);
      result = true;
    }
    // The flag follows playing after the render, so a voice that ended is skipped from the next
    // block on.
    flags_[size_t(i)] = voice.playing;
  }
  return result;
}

}  // namespace sp
