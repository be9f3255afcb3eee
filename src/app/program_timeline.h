#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace sp {

// What the listener hears, as the main thread tells it during live
// playback: the programs (windows of a song, see WindowTickSource) that
// have started on the stream, each with the stream frame where it started
// and the song frame it started with. Programs are known from their offer
// on; the stream thread reports their starts. Main thread only.
class ProgramTimeline {
 public:
  struct Program {
    int id = 0;
    long long streamStart = 0;                          // the stream frame of its first frame
    long long songStart = 0;                            // the song frame it starts with
    std::shared_ptr<const std::vector<uint8_t>> image;  // its song
  };

  // Program `id` was offered: it starts with the song frame `songStart` of
  // the song in `image`.
  void offered(int id, long long songStart, std::shared_ptr<const std::vector<uint8_t>> image);
  // Program `id` was taken back before it started.
  void withdrawn(int id);
  // The stream thread started program `id` at `streamFrame`. A program that
  // started there or later was cut off before it was heard, and is gone.
  // Unknown ids are ignored.
  void started(int id, long long streamFrame);

  // The program heard at the stream frame `frame`: the latest to start at
  // or before it; nullptr before the first start. Programs two or more
  // starts before it are forgotten.
  const Program* heardAtFrame(long long frame);
  // The same for the playback clock's position in ms (PlaybackClock):
  // a program counts from the ms its first frame lies in.
  const Program* heardAtMs(int clockMs);

  // Programs started and not forgotten (for tests).
  size_t programsKept() const { return started_.size(); }

 private:
  template <typename StartedBy>
  const Program* heard(StartedBy startedBy);

  std::map<int, Program> offered_;
  std::vector<Program> started_;  // by streamStart
};

}  // namespace sp
