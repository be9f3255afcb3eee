/*
 * Runs a song's machines block by block. The constructor builds one machine per record except the
 * master (index 0, which gets none), a mix buffer of two floats per frame for each machine, and a
 * plan. When the processing order and connections allow it (pullMixing_), each node pulls its
 * inputs from sources already worked, either serially or as a task graph on a thread pool whose
 * random draws are planned in advance. Otherwise renderBlockPlain pushes each output into its
 * destinations. advanceTick applies the master columns once per tick, and exchangeState carries
 * the mutable state through a StateArchive, checked before any load.
 */
#include "engine/engine.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <string>

#include "dsp/lanes/connection_sum.h"
#include "format/song_info.h"
#include "machines/machine_types.h"
#include "machines/param_rows.h"

namespace sp {

Engine::Engine(const SongLayout& song, const Tables& tables)
    : song_(song),
      identity_(sp::songIdentity(song)),
      tables_(tables),
      random_(tables.randomStateAfterBuild),
      noise_(tables),
      context_{tables_, random_, noise_, &warnings_} {
  beatsPerMinute_ = song_.beatsPerMinute;
  ticksPerBeat_ = song_.ticksPerBeat;
  samplesPerTick_ = samplesPerTickFor(beatsPerMinute_, ticksPerBeat_);

  const int n = song_.machineCount();
  machines_.resize(size_t(n));
  // Slot 0 is the master and stays empty; runRule and every loop treat an empty slot as never
  // running.
  for (int i = 1; i < n; ++i) machines_[size_t(i)] = createMachine(song_.records[size_t(i)], context_);

  // Amounts are bytes: 255 gives gain 1, and 128 gives about 0.502.
  for (const Connection& c : song_.connections) connectionGains_.push_back(float(double(c.amount) / 255.0));
  // Buffers hold the longest tick's frames, capped at MaxBlockFrames.
  blockFrames_ = std::min(longestTickFrames(song_), MaxBlockFrames);
  bufferFloats_ = size_t(blockFrames_) * 2;
  mixBuffers_.assign(size_t(n) * bufferFloats_, 0.0f);
  hasInput_.assign(size_t(n), 0);
  muted_.assign(size_t(n), 0);
  // Per buffer, how many leading floats may be nonzero; clearBuffer zeroes only that many.
  dirtyFloats_.assign(size_t(n), 0);
  // One flag per machine, set when a block leaves usable output; atomic because tasks on other
  // threads read their sources' flags.
  produced_ = std::make_unique<std::atomic<uint8_t>[]>(size_t(n));
  // planThreads works on the node lists planMixing builds, and returns at once when pull mixing
  // was ruled out.
  planMixing();
  planThreads();
}

void Engine::advanceTick() {
  // Machines tick before this tick's master row is applied.
  for (auto& m : machines_)
    if (m) m->tick();
  // Past the last master row, volume and tempo keep their last values.
  if (position_ < song_.masterRowCount) {
    const size_t row = size_t(position_);
    if (song_.volumeColumn[row] != KeepByte) masterVolume_ = song_.volumeColumn[row];
    if (song_.ticksPerBeatColumn[row] != KeepByte) ticksPerBeat_ = song_.ticksPerBeatColumn[row];
    if (song_.bpmColumn[row] != KeepByte) beatsPerMinute_ = song_.bpmColumn[row];
    samplesPerTick_ = samplesPerTickFor(beatsPerMinute_, ticksPerBeat_);
  }
  // position_ also decides which generators are inside their start and end ticks.
  ++position_;
}

void Engine::exchangeState(StateArchive& archive) {
  // The order of these calls is the byte layout of a snapshot; changing it breaks snapshots
  // already taken.
  archive.fields(random_, noise_);
  archive.bounded(position_, 0, INT_MAX - 1);
  archive.bounded(masterVolume_, 0, 255);
  archive.bounded(beatsPerMinute_, 1, 255);
  archive.bounded(ticksPerBeat_, 1, 255);
  // samplesPerTick_ is not stored: it is derived again from the loaded tempo.
  if (archive.loading()) samplesPerTick_ = samplesPerTickFor(beatsPerMinute_, ticksPerBeat_);
  // Machine count and empty slots come from the song, so a state only fits an engine of the same
  // song, which checkSnapshot verifies by identity.
  for (auto& m : machines_)
    if (m) m->exchangeState(archive);
}

// Measured on each call, because choice() fields can make the size vary with the current state.
size_t Engine::stateBytes() {
  StateArchive measure = StateArchive::measuring();
  exchangeState(measure);
  return measure.offset();
}

size_t Engine::largestStateBytes() {
  // Zero means not yet measured; the largest form does not depend on the current state, so one
  // pass suffices.
  if (largestStateBytes_ == 0) {
    StateArchive measure = StateArchive::measuringLargest();
    exchangeState(measure);
    largestStateBytes_ = measure.offset();
  }
  return largestStateBytes_;
}

void Engine::takeSnapshot(EngineSnapshot& snapshot) {
  // The snapshot is sized to exactly what the Measure pass counted, and the save must fill it
  // exactly.
  const std::span<uint8_t> state = snapshot.prepare(identity_, position_, stateBytes());
  StateArchive save = StateArchive::saving(state);
  exchangeState(save);
  assert(!save.failed() && save.offset() == state.size());
}

bool Engine::restore(const EngineSnapshot& snapshot, std::string& error) {
  // The check pass runs first, so the load below is not expected to fail and its result is not
  // inspected.
  if (!checkSnapshot(snapshot, error)) return false;
  StateArchive load = StateArchive::loading(snapshot.state());
  exchangeState(load);
  // What the mix buffers hold is never read before it is written, but the
  // record of their nonzero stretches must cover what an earlier run left.
  std::fill(dirtyFloats_.begin(), dirtyFloats_.end(), bufferFloats_);
  return true;
}

bool Engine::checkSnapshot(const EngineSnapshot& snapshot, std::string& error) {
  if (snapshot.empty()) {
    error = "the snapshot is empty";
    return false;
  }
  const SongIdentity& s = snapshot.song();
  if (!(s == identity_)) {
    error = "the snapshot is of another song: an image of " + std::to_string(s.imageBytes) + " bytes with " +
            std::to_string(s.machineCount) + " machines" +
            (s.imageBytes == identity_.imageBytes && s.machineCount == identity_.machineCount
                 ? ", the size of this one but other bytes"
                 : ", this one has " + std::to_string(identity_.imageBytes) + " bytes and " +
                       std::to_string(identity_.machineCount) + " machines");
    return false;
  }
  // A pass that changes nothing first: a load never stops halfway.
  const std::span<const uint8_t> state = snapshot.state();
  StateArchive check = StateArchive::checking(state);
  exchangeState(check);
  // Running short, or ending with bytes left over (96 read of 100), means another layout; only
  // otherwise is a failure a value out of range.
  if (check.ranShort() || (!check.failed() && check.offset() != state.size())) {
    error = "the snapshot's state has " + std::to_string(state.size()) +
            " bytes, which do not fit this engine's fields (taken by another build of the program?)";
    return false;
  }
  if (check.failed()) {
    error = "the snapshot is damaged: a value out of range at byte " + std::to_string(check.failedAt()) + " of its state";
    return false;
  }
  return true;
}

bool Engine::runsWithOrWithoutInput(int m) const {
  const MachineRecord& rec = song_.records[size_t(m)];
  // A generator runs from its start tick to its end tick inclusive, with or without input; other
  // types run only if their type runs without input.
  if (isGenerator(rec.type) && rec.startTick <= position_ && position_ <= rec.endTick) return true;
  return runsWithoutInput(rec.type);
}

Engine::RunRule Engine::runRule(int m) const {
  if (!machines_[size_t(m)]) return RunRule::Never;
  if (runsWithOrWithoutInput(m)) return RunRule::Always;
  // inputStart_ is filled only in pull mode; machine m's inputs are entries inputStart_[m] up to
  // inputStart_[m + 1] - 1.
  return inputStart_[size_t(m) + 1] > inputStart_[size_t(m)] ? RunRule::OnInput : RunRule::Never;
}

// Used by the plain form, where hasInput_ is set as sources push into this machine.
bool Engine::runsInBlock(int m) const { return runsWithOrWithoutInput(m) || hasInput_[size_t(m)] != 0; }

void Engine::planMixing() {
  const int n = song_.machineCount();
  // Every machine but the master once in the processing order.
  std::vector<int> position(size_t(n), -1);
  pullMixing_ = true;
  // The first n - 1 entries must name n - 1 distinct non-master machines; a master or a repeat
  // falls back to the plain form.
  for (int k = 0; k < n - 1; ++k) {
    const int m = song_.processingOrder[size_t(k)];
    if (m == 0 || position[size_t(m)] >= 0) pullMixing_ = false;
    else position[size_t(m)] = k;
  }
  // Connections from a processed machine run forward (a connection from the
  // master never carries anything: it is never worked).
  for (const Connection& c : song_.connections) {
    if (c.source == 0) continue;
    // A source not strictly earlier than its destination would not be ready when pulled. The
    // master is gathered last, so connections into it always qualify.
    if (c.destination != 0 && !(position[size_t(c.source)] < position[size_t(c.destination)])) pullMixing_ = false;
  }
  if (!pullMixing_) return;

  nodeMachine_.assign(song_.processingOrder.begin(), song_.processingOrder.begin() + (n - 1));
  // Each machine's inputs in the order the plain form adds them: by the
  // source's processing position, then connection order.
  std::vector<std::vector<int>> inputs(static_cast<size_t>(n));
  // Walking the sources in processing order gives each destination its inputs in the plain form's
  // order of additions, which float rounding needs for equal bits.
  for (const int source : nodeMachine_) {
    for (size_t c = 0; c < song_.connections.size(); ++c)
      if (song_.connections[c].source == source) inputs[size_t(song_.connections[c].destination)].push_back(int(c));
  }
  // For n = 3, with one connection into the master, none into machine 1 and two into machine 2,
  // inputStart_ becomes 0, 1, 1, 3.
  inputStart_.assign(1, 0);
  for (int m = 0; m < n; ++m) {
    for (const int c : inputs[size_t(m)]) {
      inputSource_.push_back(song_.connections[size_t(c)].source);
      inputConnection_.push_back(c);
    }
    inputStart_.push_back(int(inputSource_.size()));
  }
  nodeRule_.assign(nodeMachine_.size(), RunRule::Never);
  nodeSplit_.assign(nodeMachine_.size(), 0);
  // Placeholders; planThreadedBlock sets each node's generator for every threaded block.
  nodeRandom_.assign(nodeMachine_.size(), Random());
  nodeParts_.assign(nodeMachine_.size(), 1);
}

void Engine::setThreads(int threads) {
  // With no pool, threads_ is 1 and blocks run serially.
  pool_.reset();
  threads_ = 1;
  threads = std::clamp(threads, 1, MaxThreads);
  // Only the pull form is threaded; the plain form always runs on one thread.
  if (threads > 1 && pullMixing_) {
    pool_ = std::make_unique<TaskPool>(threads);
    threads_ = pool_->threads();
    // The pool may start fewer threads than asked; with one it is dropped.
    if (threads_ == 1) pool_.reset();
  }
  planThreads();
}

void Engine::planThreads() {
  if (!pullMixing_) return;
  const int nodes = int(nodeMachine_.size());
  size_t budget = PartMemoryBudget;
  for (int k = 0; k < nodes; ++k) {
    Machine* machine = machines_[size_t(nodeMachine_[size_t(k)])].get();
    // Each machine says into how many parts it can split for this thread count; an empty slot, or
    // any answer below 1, counts as one part.
    nodeParts_[size_t(k)] = machine ? std::max(machine->prepareParts(threads_, blockFrames_, budget), 1) : 1;
  }
  // Without a pool, only the part counts are kept.
  if (!pool_) return;

  // The tasks: the parts of the nodes worked in parts, then the nodes.
  partTaskNode_.clear();
  partTaskIndex_.clear();
  for (int k = 0; k < nodes; ++k)
    for (int p = 0; nodeParts_[size_t(k)] > 1 && p < nodeParts_[size_t(k)]; ++p) {
      partTaskNode_.push_back(k);
      partTaskIndex_.push_back(p);
    }
  const int parts = int(partTaskNode_.size());
  std::vector<int> nodeOf(size_t(song_.machineCount()), -1);
  for (int k = 0; k < nodes; ++k) nodeOf[size_t(nodeMachine_[size_t(k)])] = k;
  // What each task waits for: a node for its parts, for the sources of its
  // inputs, and for the machine before it in processing order that reads
  // the noise position when it reads it too.
  std::vector<std::pair<int, int>> edges;
  // Each part runs before the node that joins it.
  for (int t = 0; t < parts; ++t) edges.emplace_back(t, parts + partTaskNode_[size_t(t)]);
  int lastNoise = -1;
  for (int k = 0; k < nodes; ++k) {
    const int m = nodeMachine_[size_t(k)];
    // Every input source is itself a node, since inputs come only from machines in the processing
    // order.
    for (int i = inputStart_[size_t(m)]; i < inputStart_[size_t(m) + 1]; ++i)
      edges.emplace_back(parts + nodeOf[size_t(inputSource_[size_t(i)])], parts + k);
    const Machine* machine = machines_[size_t(m)].get();
    // The noise position is shared: chaining the noise readers in processing order keeps their
    // draws those of a serial run.
    if (machine && machine->readsNoise()) {
      if (lastNoise >= 0) edges.emplace_back(parts + lastNoise, parts + k);
      lastNoise = k;
    }
  }
  // Duplicates, such as two connections from one source, would count a predecessor twice in
  // waitsFor.
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  TaskGraph graph;
  const int tasks = parts + nodes;
  graph.waitsFor.assign(size_t(tasks), 0);
  graph.successorStart.assign(size_t(tasks) + 1, 0);
  for (const auto& [from, to] : edges) {
    ++graph.waitsFor[size_t(to)];
    ++graph.successorStart[size_t(from) + 1];
    graph.successors.push_back(to);
  }
  // The successors were appended sorted by source, so prefix sums of the per-source counts index
  // them.
  for (int t = 0; t < tasks; ++t) graph.successorStart[size_t(t) + 1] += graph.successorStart[size_t(t)];
  pool_->setGraph(std::move(graph));
}

bool Engine::planThreadedBlock(int frames) {
  const int nodes = int(nodeMachine_.size());
  // Replays the serial order of draws: each node starts from the state a serial run would give it.
  // With draws of 3 and 5, node 0 gets R, node 1 gets R skipped 3, and the block ends at R skipped
  // 8.
  Random random = random_;
  for (int k = 0; k < nodes; ++k) {
    const int m = nodeMachine_[size_t(k)];
    const RunRule rule = runRule(m);
    nodeRule_[size_t(k)] = rule;
    const uint64_t draws = rule == RunRule::Never ? 0 : machines_[size_t(m)]->randomDraws(frames);
    // How many numbers it draws would be known only once its inputs are.
    if (rule == RunRule::OnInput && draws != 0) return false;
    nodeRandom_[size_t(k)] = random;
    random.skip(draws);
  }
  blockEndRandom_ = random;
  for (int k = 0; k < nodes; ++k) {
    Machine* machine = machines_[size_t(nodeMachine_[size_t(k)])].get();
    // A machine that ignores its input and surely runs can start its parts at once.
    const bool split = nodeParts_[size_t(k)] > 1 && nodeRule_[size_t(k)] == RunRule::Always && machine->overwritesBuffer();
    nodeSplit_[size_t(k)] = split ? 1 : 0;
    if (split) machine->planParts(frames);
  }
  return true;
}

bool Engine::gatherInputs(int m, size_t count, bool sum, bool& written) {
  // With sum false, only whether any source produced is found, which still decides an OnInput
  // machine.
  bool input = false;
  written = false;
  float* dest = buffer(m);
  for (int i = inputStart_[size_t(m)]; i < inputStart_[size_t(m) + 1]; ++i) {
    const int source = inputSource_[size_t(i)];
    // Relaxed loads: in a serial block each source ran earlier in the loop, and in a threaded one
    // it is a predecessor task in the graph.
    if (produced_[size_t(source)].load(std::memory_order_relaxed) == 0) continue;
    input = true;
    // A muted source still counts as input but adds nothing.
    if (!sum || muted_[size_t(source)]) continue;
    const double gain = double(connectionGains_[size_t(inputConnection_[size_t(i)])]);
    // The first connection writes 0.0 + source x gain instead of adding to zeros.
    if (written) addConnection(dest, buffer(source), gain, count);
    else writeConnection(dest, buffer(source), gain, count);
    written = true;
  }
  return input;
}

void Engine::clearBuffer(int m) {
  // Only the prefix that may be nonzero is zeroed.
  std::fill_n(buffer(m), dirtyFloats_[size_t(m)], 0.0f);
  dirtyFloats_[size_t(m)] = 0;
}

void Engine::runNode(int k) {
  const int m = nodeMachine_[size_t(k)];
  const int frames = blockFrameCount_;
  const size_t count = size_t(frames) * 2;
  Machine* machine = machines_[size_t(m)].get();
  float* buf = buffer(m);
  bool produced = false;
  if (threadedBlock_ && nodeSplit_[size_t(k)]) {
    // The part tasks already did the work; joining assembles their output in the buffer.
    produced = machine->joinParts(buf, frames);
  } else {
    // A serial block decides the rule now; a threaded block uses the rule planned for it.
    const RunRule rule = threadedBlock_ ? nodeRule_[size_t(k)] : runRule(m);
    const bool overwrites = machine && machine->overwritesBuffer();
    bool written = false;
    // A machine that overwrites its buffer needs no summed inputs, but whether it has input still
    // decides whether it runs.
    const bool input = gatherInputs(m, count, !overwrites, written);
    hasInput_[size_t(m)] = input ? 1 : 0;
    const bool runs = rule == RunRule::Always || (rule == RunRule::OnInput && input);
    if (!runs) {
      // Inputs were summed but the machine does not run, so the dirty mark must cover them before
      // the clear.
      if (written) dirtyFloats_[size_t(m)] = std::max(dirtyFloats_[size_t(m)], count);
      clearBuffer(m);
      produced_[size_t(m)].store(0, std::memory_order_relaxed);
      if (machineOutputs_) std::fill_n(machineOutputs_ + size_t(m) * bufferFloats_, count, 0.0f);
      return;
    }
    // No input was written and the machine adds into its buffer, so it must start from zeros.
    if (!written && !overwrites) std::fill_n(buf, count, 0.0f);
    // A threaded block hands over the node's planned generator; a serial block lets the engine's
    // own generator advance in order.
    produced = machine->workWithRandom(buf, frames, threadedBlock_ ? nodeRandom_[size_t(k)] : random_);
  }
  dirtyFloats_[size_t(m)] = std::max(dirtyFloats_[size_t(m)], count);
  produced_[size_t(m)].store(produced ? 1 : 0, std::memory_order_relaxed);
  if (machineOutputs_) {
    float* capture = machineOutputs_ + size_t(m) * bufferFloats_;
    // A muted machine's capture is zeros, matching what gatherInputs takes from it.
    if (produced && !muted_[size_t(m)]) std::copy_n(buf, count, capture);
    else std::fill_n(capture, count, 0.0f);
  }
}

void Engine::runTask(void* engine, int task) {
  Engine& e = *static_cast<Engine*>(engine);
  const int parts = int(e.partTaskNode_.size());
  if (task >= parts) {
    e.runNode(task - parts);
    return;
  }
  const int k = e.partTaskNode_[size_t(task)];
  // Part tasks exist for every multi-part node, but run only in blocks that split it; otherwise
  // the node task works the machine whole.
  if (!e.nodeSplit_[size_t(k)]) return;
  const int m = e.nodeMachine_[size_t(k)];
  e.machines_[size_t(m)]->workPart(e.partTaskIndex_[size_t(task)], e.buffer(m), e.blockFrameCount_,
                                   e.nodeRandom_[size_t(k)]);
}

void Engine::renderBlock(float* out, int frames) {
  if (!pullMixing_) {
    renderBlockPlain(out, frames);
    return;
  }
  assert(frames >= 1 && frames <= blockFrames_);
  const size_t count = size_t(frames) * 2;
  blockFrameCount_ = frames;
  // Threading needs a pool, enough frames and a random sequence that can be planned.
  threadedBlock_ = pool_ && frames >= MinThreadedFrames && planThreadedBlock(frames);
  if (threadedBlock_) {
    pool_->run(&Engine::runTask, this);
    // Leaves the engine's generator where a serial run would have left it.
    random_ = blockEndRandom_;
  } else {
    for (int k = 0; k < int(nodeMachine_.size()); ++k) runNode(k);
  }
  // The master: the sum of the connections into it.
  bool written = false;
  // The master is gathered after every node; no machine runs for it.
  gatherInputs(0, count, true, written);
  if (written) dirtyFloats_[0] = std::max(dirtyFloats_[0], count);
  else clearBuffer(0);
  std::copy_n(buffer(0), count, out);
}

void Engine::renderBlockPlain(float* out, int frames) {
  assert(frames >= 1 && frames <= blockFrames_);
  const size_t count = size_t(frames) * 2;
  const int n = song_.machineCount();
  // The plain form zeros every buffer, then each machine in order adds into its destinations.
  for (int i = 0; i < n; ++i) std::fill_n(buffer(i), count, 0.0f);
  std::fill(hasInput_.begin(), hasInput_.end(), uint8_t(0));
  if (machineOutputs_)
    for (int i = 1; i < n; ++i) std::fill_n(machineOutputs_ + size_t(i) * bufferFloats_, count, 0.0f);

  for (int k = 0; k + 1 < n; ++k) {
    const int m = song_.processingOrder[size_t(k)];
    Machine* machine = machines_[size_t(m)].get();
    if (!machine || !runsInBlock(m)) continue;
    float* source = buffer(m);
    // False means no output: its destinations are neither summed into nor marked as having input.
    if (!machine->work(source, frames)) continue;
    if (machineOutputs_ && !muted_[size_t(m)]) std::copy_n(source, count, machineOutputs_ + size_t(m) * bufferFloats_);
    for (size_t c = 0; c < song_.connections.size(); ++c) {
      const Connection& conn = song_.connections[c];
      if (conn.source != m) continue;
      // Marked even when muted, so the destination still runs on input it does not hear.
      hasInput_[size_t(conn.destination)] = 1;
      if (muted_[size_t(m)]) continue;
      const double gain = double(connectionGains_[c]);
      float* dest = buffer(conn.destination);
      // The same float(double + double x gain) that addConnection computes.
      for (size_t i = 0; i < count; ++i) dest[i] = float(double(dest[i]) + double(source[i]) * gain);
    }
  }
  std::copy_n(buffer(0), count, out);
  // Every buffer was written up to count floats this block.
  for (size_t& dirty : dirtyFloats_) dirty = std::max(dirty, count);
}

}  // namespace sp
