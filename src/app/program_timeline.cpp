/*
 * Follows each program from its offer to being heard. offered() files programs by id; started()
 * moves one into started_ with its stream frame. heard() picks the latest start at or before a
 * position and forgets older entries.
 */
#include "app/program_timeline.h"

#include <algorithm>

#include "app/song_time.h"

namespace sp {

void ProgramTimeline::offered(int id, long long songStart, std::shared_ptr<const std::vector<uint8_t>> image) {
  offered_[id] = Program{id, 0, songStart, std::move(image)};
}

void ProgramTimeline::withdrawn(int id) { offered_.erase(id); }

void ProgramTimeline::started(int id, long long streamFrame) {
  const auto it = offered_.find(id);
  if (it == offered_.end()) return;
  Program program = std::move(it->second);
  offered_.erase(it);
  program.streamStart = streamFrame;
  // Drops every program that starts at or after this frame, which keeps started_ sorted by
  // streamStart for the push that follows.
  std::erase_if(started_, [&](const Program& p) { return p.streamStart >= streamFrame; });
  started_.push_back(std::move(program));
}

template <typename StartedBy>
const ProgramTimeline::Program* ProgramTimeline::heard(StartedBy startedBy) {
  // started_.size() means none found; the loop keeps the last match, which in sorted order is the
  // latest start.
  size_t heard = started_.size();
  for (size_t i = 0; i < started_.size(); ++i)
    if (startedBy(started_[i].streamStart)) heard = i;
  if (heard == started_.size()) return nullptr;
  // The one before the heard program stays (a clock pulled back a little
  // finds it again); those before that are over.
  if (heard >= 2) {
    started_.erase(started_.begin(), started_.begin() + std::ptrdiff_t(heard - 1));
    heard = 1;
  }
  return &started_[heard];
}

const ProgramTimeline::Program* ProgramTimeline::heardAtFrame(long long frame) {
  return heard([frame](long long start) { return start <= frame; });
}

const ProgramTimeline::Program* ProgramTimeline::heardAtMs(int clockMs) {
  return heard([clockMs](long long start) { return framesToMs(start) <= clockMs; });
}

}  // namespace sp
