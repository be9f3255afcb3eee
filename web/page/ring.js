// The ring buffer between the engine's worker (the only writer of frames) and
// the audio worklet (the only reader): 16-bit stereo frames in a
// SharedArrayBuffer, and a control block of 32-bit counters. Loaded as a
// plain script by the page, the worker (importScripts) and the worklet
// (addModule before player_worklet.js): it sets globalThis.RING.
'use strict';

const RING = {
  // Control words (Int32).
  WRITE: 0,        // frames written since the ring was made (wraps at 2^32)
  READ: 1,         // frames read (consumed by the worklet)
  EPOCH: 2,        // bumped by the worker when the stream restarts (seek, new song)
  EPOCH_START: 3,  // the WRITE count at which the current epoch's frames begin
  EPOCH_FRAME: 4,  // the song frame of the epoch's first frame
  END_AT: 5,       // the WRITE count where the song ends (-1 while it goes on: loop or not yet there)
  PLAYED_FRAME: 6, // the song frame the worklet has played up to (of the current epoch)
  PLAYED_EPOCH: 7, // the epoch PLAYED_FRAME belongs to
  UNDERRUNS: 8,    // render quanta the worklet found short of frames while playing
  ENDED: 9,        // 1 once the worklet played the song's last frame
  RUNNING: 10,     // 1 while the worklet should play (0: paused or stopped)
  WORDS: 16,
};

// A ring of `frames` frames (a power of two) in shared memory.
function createRing(frames) {
  return {
    frames,
    control: new SharedArrayBuffer(RING.WORDS * 4),
    samples: new SharedArrayBuffer(frames * 2 * 2),
  };
}

globalThis.RING = RING;
globalThis.createRing = createRing;
