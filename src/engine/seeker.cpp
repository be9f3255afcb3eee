/*
 * Turns the engine's tick-and-block rendering into a stream of frames that can seek. next and skip
 * hand out frames of the current block and render the next block when it is used up; at each tick
 * start a boundary is passed, where a snapshot may be kept as a checkpoint. Checkpoints are sorted
 * by frame and at least spacingFrames_ apart, and seek restores the latest one at or before the
 * target and renders forward. fillCheckpoints runs a second engine ahead in slices to extend
 * covered_, the stretch from the start that runs of boundaries have reached. Snapshot memory,
 * counted in bytesHeld_, stays within the budget by reusing spare snapshots and thinning
 * checkpoints.
 */
#include "engine/seeker.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>

#include "dsp/sample_rate.h"
#include "format/song_info.h"

namespace sp {

Seeker::Seeker(const SongLayout& song, CheckpointSettings settings)
    : Seeker(std::make_unique<Engine>(song), nullptr, settings) {}

Seeker::Seeker(Engine& engine, CheckpointSettings settings) : Seeker(nullptr, &engine, settings) {}

// engine_ points at the owned engine when one is given, else at the borrowed one. block_ holds one
// stereo block of that engine.
Seeker::Seeker(std::unique_ptr<Engine> owned, Engine* engine, CheckpointSettings settings)
    : owned_(std::move(owned)),
      engine_(owned_ ? owned_.get() : engine),
      settings_(settings),
      length_(songFrames(engine_->song())) {
  block_.assign(size_t(engine_->blockFrames()) * 2, 0.0f);
  const double spacing = std::round(settings_.spacingSeconds * double(SampleRate));
  // A spacing that rounds below one frame, or is NaN or too large, becomes LLONG_MAX, which
  // checkpointDue never reaches from a nonnegative frame, so only checkpoints added from outside
  // join the start.
  nominalSpacing_ = spacing >= 1.0 && spacing < double(LLONG_MAX) ? (long long)spacing : LLONG_MAX;
  spacingFrames_ = nominalSpacing_;
  // The start: always kept, whatever the budget.
  Checkpoint start;
  engine_->takeSnapshot(start.snapshot);
  bytesHeld_ = start.snapshot.bytes();
  checkpoints_.push_back(std::move(start));
}

Seeker::~Seeker() = default;

int Seeker::latestCheckpoint(long long frame) const { return int(&latestAtOrBefore(frame) - checkpoints_.data()); }

void Seeker::passedBoundary(Engine& engine, long long frame) {
  // No snapshot is taken once the engine has played its last tick.
  if (engine.position() < engine.totalTicks() && checkpointDue(frame)) takeCheckpoint(engine, frame);
}

// Moves the earlier seeker's checkpoints up to lastTick into this one, which must still hold only
// its start, relabelled with this song's identity. It stops at the first snapshot that fails the
// check. With other mutes, nothing moves and 0 is returned. Coverage carries over only up to
// lastTick.
int Seeker::takeCheckpointsOf(Seeker& earlier, int lastTick) {
  assert(checkpoints_.size() == 1);
  if (mutedMachines() != earlier.mutedMachines()) return 0;
  const int last = std::min(lastTick, engine_->totalTicks());
  int taken = 0;
  std::string error;
  auto c = earlier.checkpoints_.begin() + 1;
  for (; c != earlier.checkpoints_.end() && c->snapshot.tick() <= last; ++c) {
    c->snapshot.relabel(engine_->songIdentity());
    // Same machines, same fields: a snapshot that does not fit says otherwise.
    if (!engine_->checkSnapshot(c->snapshot, error)) break;
    earlier.bytesHeld_ -= c->snapshot.bytes();
    bytesHeld_ += c->snapshot.bytes();
    checkpoints_.push_back(std::move(*c));
    ++taken;
  }
  // Also drops the moved-from entries, which no longer hold snapshots.
  earlier.checkpoints_.erase(earlier.checkpoints_.begin() + 1, c);
  spacingFrames_ = std::max(spacingFrames_, earlier.spacingFrames_);
  covered_ = std::min(earlier.covered_, framesOfTicks(engine_->song(), 0, last));
  return taken;
}

const Seeker::Checkpoint& Seeker::latestAtOrBefore(long long frame) const {
  // First checkpoint past `frame`; the one before it is the answer. With checkpoints at 0, 1000
  // and 2000, frame 1500 gives 1000 and frame 2000 gives 2000; a frame before the start gives the
  // start.
  auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), frame,
                                [](long long f, const Checkpoint& c) { return f < c.frame; });
  return after == checkpoints_.begin() ? checkpoints_.front() : *(after - 1);
}

void Seeker::restoreInto(Engine& engine, const Checkpoint& checkpoint) {
  std::string error;
  const bool restored = engine.restore(checkpoint.snapshot, error);
  assert(restored);  // taken from, or checked against, an engine of this song
  (void)restored;
}

bool Seeker::renderNextBlock() {
  Engine& e = *engine_;
  if (tickFramesLeft_ == 0) {
    if (e.position() >= e.totalTicks() && !playsOn_) return false;
    // While playingMixed_, no boundary is passed, so this run neither extends covered_ nor takes
    // checkpoints until a seek restores one.
    if (!playingMixed_) passBoundary(e, position_, previousBoundary_);
    e.advanceTick();
    tickFramesLeft_ = e.samplesPerTick();
  }
  const int frames = std::min(tickFramesLeft_, e.blockFrames());
  e.renderBlock(block_.data(), frames);
  tickFramesLeft_ -= frames;
  blockFrames_ = frames;
  blockOffset_ = 0;
  // Read after advanceTick, so it is the volume this block was rendered with.
  blockVolume_ = e.masterVolume();
  return true;
}

Seeker::Frames Seeker::next(int maxFrames) {
  Frames f;
  if (blockOffset_ == blockFrames_) {
    if (!renderNextBlock()) return f;
    f.newBlock = true;
  }
  // A maxFrames below 1 is taken as 1; the count is never larger than what is left of the block.
  // At the song's end (unless playsOn_) the default Frames is returned.
  const int n = std::min(std::max(maxFrames, 1), blockFrames_ - blockOffset_);
  f.samples = block_.data() + size_t(blockOffset_) * 2;
  f.count = n;
  f.masterVolume = blockVolume_;
  f.blockOffset = blockOffset_;
  f.blockFrames = blockFrames_;
  blockOffset_ += n;
  position_ += n;
  return f;
}

long long Seeker::skip(long long frames) {
  const long long start = position_;
  // Negative counts move nothing; the target stops at the song's length unless the song plays on.
  // The return value falls short when rendering ends early.
  const long long target =
      playsOn_ ? position_ + std::max(frames, 0LL) : std::min(position_ + std::max(frames, 0LL), length_);
  while (position_ < target) {
    if (blockOffset_ == blockFrames_ && !renderNextBlock()) break;
    const long long n = std::min(target - position_, (long long)(blockFrames_ - blockOffset_));
    blockOffset_ += int(n);
    position_ += n;
  }
  return position_ - start;
}

long long Seeker::seek(long long frame) {
  const long long target = std::clamp(frame, 0LL, length_);
  const Checkpoint& best = latestAtOrBefore(target);
  // When the current position already lies between the best checkpoint and the target, rendering
  // forward from here is no longer, so no restore is needed. With checkpoints at 0 and 5000 and
  // position 6000, a target of 7000 just skips 1000; a target of 4000 restores 0 and skips 4000.
  if (playingMixed_ || !(position_ <= target && position_ >= best.frame)) {
    restoreInto(*engine_, best);
    // The restored frame is a boundary of the checkpointed run, so the next boundary can extend
    // covered_ from it.
    position_ = previousBoundary_ = best.frame;
    tickFramesLeft_ = blockFrames_ = blockOffset_ = 0;
    playingMixed_ = false;
  }
  return skip(target - position_);
}

void Seeker::passBoundary(Engine& engine, long long frame, long long& previous) {
  // A run that comes from the covered stretch extends it.
  if (previous <= covered_) covered_ = std::max(covered_, frame);
  previous = frame;
  if (engine.position() < engine.totalTicks() && checkpointDue(frame)) takeCheckpoint(engine, frame);
}

bool Seeker::checkpointDue(long long frame) const {
  auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), frame,
                                [](long long f, const Checkpoint& c) { return f < c.frame; });
  // Due only when at least spacingFrames_ from both neighbours. With spacing 1000 and checkpoints
  // at 0 and 3000, frame 1500 is due and frame 2500 is not.
  if (after != checkpoints_.begin() && frame - (after - 1)->frame < spacingFrames_) return false;
  return after == checkpoints_.end() || after->frame - frame >= spacingFrames_;
}

// Drops the interior checkpoint whose neighbours lie closest together; the start and the last one
// stay. With frames 0, 1000, 1500 and 4000, removing 1000 leaves a gap of 1500 and removing 1500
// one of 3000, so 1000 goes.
bool Seeker::thinOne() {
  const size_t n = checkpoints_.size();
  if (n < 3) return false;
  size_t victim = 1;
  long long smallest = LLONG_MAX;
  for (size_t k = 1; k + 1 < n; ++k) {
    const long long gap = checkpoints_[k + 1].frame - checkpoints_[k - 1].frame;
    if (gap < smallest) {
      smallest = gap;
      victim = k;
    }
  }
  checkpoints_[victim].snapshot.clear();
  // Its memory moves to the spares, so bytesHeld_ does not change.
  spares_.push_back(std::move(checkpoints_[victim].snapshot));
  checkpoints_.erase(checkpoints_.begin() + long(victim));
  long long gap = LLONG_MAX;
  for (size_t k = 1; k < checkpoints_.size(); ++k) gap = std::min(gap, checkpoints_[k].frame - checkpoints_[k - 1].frame);
  // Raising the spacing to the smallest remaining gap keeps new checkpoints from being taken
  // denser than the ones kept.
  spacingFrames_ = std::max(nominalSpacing_, gap);
  return true;
}

bool Seeker::snapshotFor(size_t bytes, EngineSnapshot& into) {
  // A spare that fits; else, when no new memory may be had, one made by
  // thinning; else the largest spare, grown.
  auto largest = [&] {
    return std::max_element(spares_.begin(), spares_.end(),
                            [](const EngineSnapshot& a, const EngineSnapshot& b) { return a.bytes() < b.bytes(); });
  };
  auto spare = largest();
  const bool fits = spare != spares_.end() && spare->bytes() >= bytes;
  // Thinning is tried only when no spare is big enough and new memory is barred, either after
  // reserveCheckpoints or because the budget is full.
  if (!fits && (!allocates_ || bytesHeld_ + bytes > settings_.memoryBudget) && thinOne()) spare = largest();
  if (spare != spares_.end()) {
    if (spare->bytes() < bytes) {
      // Growing a spare counts only the difference against the budget. A false return makes the
      // caller count the checkpoint as left out.
      if (!allocates_ || bytesHeld_ - spare->bytes() + bytes > settings_.memoryBudget) return false;
      bytesHeld_ -= spare->bytes();
      spare->reserve(bytes);
      bytesHeld_ += spare->bytes();
    }
    into = std::move(*spare);
    spares_.erase(spare);
    return true;
  }
  if (!allocates_ || bytesHeld_ + bytes > settings_.memoryBudget) return false;
  into.reserve(bytes);
  bytesHeld_ += into.bytes();
  return true;
}

void Seeker::takeCheckpoint(Engine& engine, long long frame) {
  Checkpoint c;
  c.frame = frame;
  if (!snapshotFor(engine.stateBytes(), c.snapshot)) {
    ++leftOut_;
    return;
  }
  engine.takeSnapshot(c.snapshot);
  auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), frame,
                                [](long long f, const Checkpoint& k) { return f < k.frame; });
  // upper_bound places it after any checkpoint of an equal frame, so the list stays sorted.
  checkpoints_.insert(after, std::move(c));
}

long long Seeker::fillCheckpoints(long long maxFrames) {
  if (covered_ >= length_) {
    filler_.reset();
    fillerBlock_ = {};
    return covered_;
  }
  if (!filler_) {
    filler_ = std::make_unique<Engine>(engine_->song());
    for (size_t m = 1; m < muted_.size(); ++m) filler_->setMuted(int(m), muted_[m]);
    fillerBlock_.assign(size_t(filler_->blockFrames()) * 2, 0.0f);
    // -1 lies before every checkpoint, so the first slice restores one.
    fillerFrame_ = fillerPrevious_ = -1;
  }
  // From where the previous slice stopped, whatever playback did since; or
  // from the latest checkpoint within the covered stretch when that lies
  // further on (playback went ahead) or no slice ran yet. Every slice so
  // moves the filler on by at least a tick.
  const Checkpoint& from = latestAtOrBefore(covered_);
  if (fillerFrame_ < from.frame) {
    restoreInto(*filler_, from);
    fillerFrame_ = fillerPrevious_ = from.frame;
  }
  Engine& e = *filler_;
  long long run = 0;
  do {
    // Each tick start is a boundary; the pass after the loop counts the slice's end, so covered_
    // reaches where the filler stopped.
    passBoundary(e, fillerFrame_, fillerPrevious_);
    renderTick(e, fillerBlock_.data(), [](int) { return true; });
    fillerFrame_ += e.samplesPerTick();
    run += e.samplesPerTick();
  } while (run < maxFrames && e.position() < e.totalTicks());
  passBoundary(e, fillerFrame_, fillerPrevious_);
  if (covered_ >= length_) {
    filler_.reset();
    fillerBlock_ = {};
  }
  return covered_;
}

std::vector<bool> Seeker::mutedMachines() const {
  // Empty means nothing was ever muted.
  return muted_.empty() ? std::vector<bool>(size_t(engine_->song().machineCount()), false) : muted_;
}

bool Seeker::setMuted(const std::vector<bool>& muted) {
  const size_t count = size_t(engine_->song().machineCount());
  std::vector<bool> wanted(count, false);
  // Slot 0, the master, is never muted; entries beyond the song are ignored.
  for (size_t m = 1; m < count && m < muted.size(); ++m) wanted[m] = muted[m];
  if (wanted == mutedMachines()) return false;
  muted_ = std::move(wanted);
  for (size_t m = 1; m < count; ++m) engine_->setMuted(int(m), muted_[m]);
  // Every checkpoint but the start's now tells of another song.
  while (checkpoints_.size() > 1) {
    checkpoints_.back().snapshot.clear();
    spares_.push_back(std::move(checkpoints_.back().snapshot));
    checkpoints_.pop_back();
  }
  spacingFrames_ = nominalSpacing_;
  covered_ = 0;
  filler_.reset();
  fillerBlock_ = {};
  // Playback past the start carries state rendered under the old mutes, so its boundaries must not
  // count until a seek restores a checkpoint.
  playingMixed_ = position_ > 0;
  return true;
}

bool Seeker::addCheckpoint(const EngineSnapshot& snapshot, std::string& error) {
  if (!engine_->checkSnapshot(snapshot, error)) return false;
  const long long frame = framesOfTicks(engine_->song(), 0, snapshot.tick());
  const Checkpoint& before = latestAtOrBefore(frame);
  // A checkpoint already at that frame makes this a success with nothing added; so does a lack of
  // room, counted in leftOut_.
  if (before.frame == frame) return true;
  Checkpoint c;
  c.frame = frame;
  if (!snapshotFor(snapshot.state().size(), c.snapshot)) {
    ++leftOut_;
    return true;
  }
  c.snapshot = snapshot;
  auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), frame,
                                [](long long f, const Checkpoint& k) { return f < k.frame; });
  checkpoints_.insert(after, std::move(c));
  return true;
}

void Seeker::setMemoryBudget(size_t bytes) {
  settings_.memoryBudget = bytes;
  // Frees spares first, thinning checkpoints to make more. It stops when only the start and the
  // last checkpoint remain, even above the budget.
  while (bytesHeld_ > bytes && (!spares_.empty() || thinOne())) {
    bytesHeld_ -= spares_.back().bytes();
    spares_.pop_back();
  }
}

void Seeker::reserveCheckpoints() {
  const size_t each = engine_->largestStateBytes();
  // One checkpoint per nominal spacing plus the start. For example, a length of 10,000,000 frames
  // at a spacing of 441,000 gives 23.
  const long long wanted = nominalSpacing_ == LLONG_MAX ? 0 : length_ / nominalSpacing_ + 1;
  while ((long long)(checkpoints_.size() + spares_.size()) < wanted && bytesHeld_ + each <= settings_.memoryBudget) {
    spares_.emplace_back();
    spares_.back().reserve(each);
    bytesHeld_ += each;
  }
  // The lists never grow beyond that: no allocation when they change.
  checkpoints_.reserve(checkpoints_.size() + spares_.size() + 1);
  spares_.reserve(checkpoints_.capacity());
  // From here snapshotFor only reuses spares or thins; it takes no new memory.
  allocates_ = false;
}

}  // namespace sp
