#pragma once

namespace sp {

// What the stream thread plays: the engine, or a stand-in in tests.
class TickSource {
 public:
  virtual ~TickSource() = default;

  // Stream thread. Renders the next block of the stream into `out` (2 x
  // frames interleaved floats, room for MaxStreamBlockFrames frames): the
  // next stretch of the current tick, split where the file render splits it,
  // after starting the next tick when the current one is done. `streamFrame`
  // is the stream frame (see StreamState::framesWritten) its first frame will
  // be heard as. Returns the block's frames, 1..MaxStreamBlockFrames, and
  // sets `volume` to the master volume byte (0..254) they are converted at.
  virtual int renderNextBlock(float* out, long long streamFrame, int& volume) = 0;

  // Stream thread, at the start of each pass: true when the source has just
  // switched to a program that is to be heard at once (a seek), so that what
  // is buffered ahead of the play cursor is dropped and the program's first
  // block follows right behind what the device may be reading.
  virtual bool startsProgramNow() { return false; }
};

}  // namespace sp
