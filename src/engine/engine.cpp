#include "engine/engine.h"

#include <algorithm>
#include <cassert>

#include "engine/song_info.h"
#include "machines/machine_types.h"
#include "machines/param_rows.h"

namespace sp {

Engine::Engine(const SongLayout& song, const Tables& tables)
    : song_(song),
      tables_(tables),
      random_(tables.randomStateAfterBuild),
      noise_(tables),
      context_{tables_, random_, noise_, &warnings_} {
  beatsPerMinute_ = song_.beatsPerMinute;
  ticksPerBeat_ = song_.ticksPerBeat;
  samplesPerTick_ = samplesPerTickFor(beatsPerMinute_, ticksPerBeat_);

  const int n = song_.machineCount();
  machines_.resize(size_t(n));
  for (int i = 1; i < n; ++i) machines_[size_t(i)] = createMachine(song_.records[size_t(i)], context_);

  for (const Connection& c : song_.connections) connectionGains_.push_back(float(double(c.amount) / 255.0));
  blockFrames_ = std::min(longestTickFrames(song_), MaxBlockFrames);
  bufferFloats_ = size_t(blockFrames_) * 2;
  mixBuffers_.assign(size_t(n) * bufferFloats_, 0.0f);
  hasInput_.assign(size_t(n), 0);
  muted_.assign(size_t(n), 0);
}

void Engine::advanceTick() {
  for (auto& m : machines_)
    if (m) m->tick();
  if (position_ < song_.masterRowCount) {
    const size_t row = size_t(position_);
    if (song_.volumeColumn[row] != KeepByte) masterVolume_ = song_.volumeColumn[row];
    if (song_.ticksPerBeatColumn[row] != KeepByte) ticksPerBeat_ = song_.ticksPerBeatColumn[row];
    if (song_.bpmColumn[row] != KeepByte) beatsPerMinute_ = song_.bpmColumn[row];
    samplesPerTick_ = samplesPerTickFor(beatsPerMinute_, ticksPerBeat_);
  }
  ++position_;
}

bool Engine::runsInBlock(int m) const {
  const MachineRecord& rec = song_.records[size_t(m)];
  if (isGenerator(rec.type) && rec.startTick <= position_ && position_ <= rec.endTick) return true;
  if (runsWithoutInput(rec.type)) return true;
  return hasInput_[size_t(m)] != 0;
}

void Engine::renderBlock(float* out, int frames) {
  assert(frames >= 1 && frames <= blockFrames_);
  const size_t count = size_t(frames) * 2;
  const int n = song_.machineCount();
  for (int i = 0; i < n; ++i) std::fill_n(buffer(i), count, 0.0f);
  std::fill(hasInput_.begin(), hasInput_.end(), uint8_t(0));
  if (machineOutputs_)
    for (int i = 1; i < n; ++i) std::fill_n(machineOutputs_ + size_t(i) * bufferFloats_, count, 0.0f);

  for (int k = 0; k + 1 < n; ++k) {
    const int m = song_.processingOrder[size_t(k)];
    Machine* machine = machines_[size_t(m)].get();
    if (!machine || !runsInBlock(m)) continue;
    float* source = buffer(m);
    if (machine->work(source, frames, 1.0f) == 0) continue;
    if (machineOutputs_ && !muted_[size_t(m)]) std::copy_n(source, count, machineOutputs_ + size_t(m) * bufferFloats_);
    for (size_t c = 0; c < song_.connections.size(); ++c) {
      const Connection& conn = song_.connections[c];
      if (conn.source != m) continue;
      hasInput_[size_t(conn.destination)] = 1;
      if (muted_[size_t(m)]) continue;
      const double gain = double(connectionGains_[c]);
      float* dest = buffer(conn.destination);
      for (size_t i = 0; i < count; ++i) dest[i] = float(double(dest[i]) + double(source[i]) * gain);
    }
  }
  std::copy_n(buffer(0), count, out);
}

}  // namespace sp
