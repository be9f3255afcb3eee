// The ring between the engine's worker (the only writer of frames) and the
// audio worklet (the only reader): 16-bit stereo frames and a control block
// of 32-bit words.
//
// Shared: with cross-origin isolation the page, the worker and the worklet
// see one ring in shared memory. Posted: without it each keeps a copy of its
// own; whoever changes words posts them (and the writer the frames it wrote)
// as a ring message, which the others apply with applyRingMessage. Every word
// has one writer, so the copies never disagree for long: at worst a side sees
// the other's word a message late (the writer less free room, the page the
// position of a moment ago).
export const RING = {
  // Written by the worker:
  WRITE: 0,        // frames written since the ring was made (wraps at 2^32)
  EPOCH: 2,        // bumped by the worker when the stream restarts (seek, new song)
  EPOCH_START: 3,  // the WRITE count at which the current epoch's frames begin
  EPOCH_FRAME: 4,  // the song frame of the epoch's first frame
  END_AT: 5,       // the WRITE count where the song ends (-1 while it goes on: loop or not yet there)
  // Written by the worklet:
  READ: 1,         // frames read (played) by the worklet
  PLAYED_FRAME: 6, // the song frame the worklet has played up to (of the current epoch)
  PLAYED_EPOCH: 7, // the epoch PLAYED_FRAME belongs to
  UNDERRUNS: 8,    // render quanta the worklet found short of frames while playing
  ENDED: 9,        // 1 once the worklet played the song's last frame
  // Written by the page:
  RUNNING: 10,     // 1 while the worklet should play (0: paused or stopped)
  WORDS: 16,
};
export const WRITER_WORDS = [RING.WRITE, RING.EPOCH, RING.EPOCH_START, RING.EPOCH_FRAME, RING.END_AT];
export const READER_WORDS = [RING.READ, RING.PLAYED_FRAME, RING.PLAYED_EPOCH, RING.UNDERRUNS, RING.ENDED];
export const PAGE_WORDS = [RING.RUNNING];

// After the stream restarts (a seek, a new song) or resumes, the worklet
// waits silently until this many frames are queued (or the song's end is):
// the worker's first frames after a jump are not an underrun.
export const START_FRAMES = 4096;

// A ring of `frames` frames (a power of two), in shared memory or not.
export function createRing(frames, shared) {
  const Memory = shared ? SharedArrayBuffer : ArrayBuffer;
  const ring = { frames, shared, control: new Memory(RING.WORDS * 4), samples: new Memory(frames * 2 * 2) };
  new Int32Array(ring.control)[RING.END_AT] = -1;
  return ring;
}

// Frames written and not yet read (0..frames).
export const framesQueued = (control) => (Atomics.load(control, RING.WRITE) - Atomics.load(control, RING.READ)) >>> 0;

// A ring message with the current values of `words`.
export function ringMessage(control, words) {
  return { type: 'ring', words, values: words.map((w) => Atomics.load(control, w)) };
}

// Applies a ring message (its frames first, then its words) to a posted
// copy: `samples` is that copy's Int16Array, `mask` its frames - 1.
export function applyRingMessage(control, samples, mask, m) {
  if (m.frames) copyIn(samples, mask, m.at, m.frames, m.frames.length / 2);
  for (let i = 0; i < m.words.length; ++i) Atomics.store(control, m.words[i], m.values[i]);
}

// Copies `count` interleaved frames of `source` into the ring's samples from
// the WRITE count `at` on, wrapping at the end.
function copyIn(samples, mask, at, source, count) {
  const start = at & mask;
  const first = Math.min(count, mask + 1 - start);
  samples.set(source.subarray(0, first * 2), start * 2);
  if (first < count) samples.set(source.subarray(first * 2, count * 2), 0);
}

// The worker's side: appends frames, restarts the stream, marks its end.
// `post` (posted rings only) sends a ring message to the worklet.
export class RingWriter {
  constructor(ring, post = null) {
    this.frames = ring.frames;
    this.control = new Int32Array(ring.control);
    this.samples = new Int16Array(ring.samples);
    this.mask = ring.frames - 1;
    this.post = ring.shared ? null : post;
  }

  // Frames that can be written without overwriting unread ones.
  get free() { return this.frames - framesQueued(this.control); }
  get epoch() { return Atomics.load(this.control, RING.EPOCH); }
  get ended() { return Atomics.load(this.control, RING.END_AT) !== -1; }

  // Appends `count` frames of interleaved 16-bit samples (count <= free).
  write(source, count) {
    const c = this.control;
    const at = Atomics.load(c, RING.WRITE);
    copyIn(this.samples, this.mask, at, source, count);
    Atomics.store(c, RING.WRITE, (at + count) | 0);
    if (this.post) {
      const m = ringMessage(c, WRITER_WORDS);
      m.at = at;
      m.frames = source.slice(0, count * 2);
      this.post(m, [m.frames.buffer]);
    }
  }

  // A new stream from song frame `songFrame`: what is queued of the old one
  // is skipped by the worklet. Returns the new epoch.
  startEpoch(songFrame) {
    const c = this.control;
    const epoch = (Atomics.load(c, RING.EPOCH) + 1) | 0;
    Atomics.store(c, RING.END_AT, -1);
    Atomics.store(c, RING.EPOCH_START, Atomics.load(c, RING.WRITE));
    Atomics.store(c, RING.EPOCH_FRAME, songFrame);
    Atomics.store(c, RING.EPOCH, epoch);  // last: the worklet reads the rest after seeing it
    this.publish();
    return epoch;
  }

  // The song ends after the frames written so far (`ended`), or goes on.
  setEnd(ended) {
    Atomics.store(this.control, RING.END_AT, ended ? Atomics.load(this.control, RING.WRITE) : -1);
    this.publish();
  }

  publish() {
    if (this.post) this.post(ringMessage(this.control, WRITER_WORDS));
  }
}

// The worklet's side: plays frames into the output, never waiting and never
// dropping one. A render quantum that finds fewer frames than it needs plays
// those and then silence, and counts an underrun (unless the stream has just
// restarted and is still waiting for START_FRAMES); the next quantum goes on
// with the next frame. At an output rate other than the song's it resamples
// (linear interpolation, `step` ring frames per output frame).
//
// Optionally (for tests) it copies every song frame it plays, in order, into
// `capture`: what was heard, frame for frame, since the stream last restarted
// (`captureCount`: [frames captured, song frame of the first]).
export class RingReader {
  constructor(ring, { step = 1, capture = null, captureCount = null } = {}) {
    this.control = new Int32Array(ring.control);
    this.samples = new Int16Array(ring.samples);
    this.mask = ring.frames - 1;
    this.step = step;
    this.epoch = -1;
    this.frame = 0;          // song frame of the next ring frame
    this.phase = 0;          // resampling: position between the last two frames
    this.last = [0, 0];      // resampling: the frame before the next one
    this.waiting = true;     // for START_FRAMES after a restart or a pause
    this.capture = capture ? new Int16Array(capture) : null;
    this.captureCount = capture ? new Int32Array(captureCount) : null;
  }

  receive(m) { applyRingMessage(this.control, this.samples, this.mask, m); }

  // Fills `left` and `right` (Float32Arrays of one render quantum, -1..1).
  // Returns true when this quantum played the song's last frame.
  read(left, right) {
    const c = this.control;
    const frames = left.length;
    if (Atomics.load(c, RING.RUNNING) !== 1) {
      left.fill(0); right.fill(0);
      this.waiting = true;
      return false;
    }
    const epoch = Atomics.load(c, RING.EPOCH);
    if (epoch !== this.epoch) this.restart(epoch);
    let read = Atomics.load(c, RING.READ);
    const endAt = Atomics.load(c, RING.END_AT);
    let available = (Atomics.load(c, RING.WRITE) - read) >>> 0;
    if (this.waiting) {
      const toEnd = endAt === -1 ? -1 : (endAt - read) >>> 0;
      if (available < START_FRAMES && available !== toEnd) {
        left.fill(0); right.fill(0);
        return false;
      }
      this.waiting = false;
    }
    let short = false;
    const s = this.samples, mask = this.mask, scale = 1 / 32768;
    if (this.step === 1) {
      for (let i = 0; i < frames; ++i) {
        if (available === 0) { left[i] = 0; right[i] = 0; short = true; continue; }
        const k = (read & mask) * 2;
        left[i] = s[k] * scale;
        right[i] = s[k + 1] * scale;
        this.record(s[k], s[k + 1]);
        read = (read + 1) | 0;
        --available;
        ++this.frame;
      }
    } else {
      for (let i = 0; i < frames; ++i) {
        // Consume whole ring frames as the phase passes them.
        while (this.phase >= 1 && available > 0) {
          const k = (read & mask) * 2;
          this.last = [s[k], s[k + 1]];
          read = (read + 1) | 0;
          --available;
          ++this.frame;
          this.phase -= 1;
        }
        if (available === 0) { left[i] = 0; right[i] = 0; short = true; continue; }
        const k = (read & mask) * 2;
        const t = this.phase;
        left[i] = (this.last[0] + (s[k] - this.last[0]) * t) * scale;
        right[i] = (this.last[1] + (s[k + 1] - this.last[1]) * t) * scale;
        this.phase += this.step;
      }
    }
    Atomics.store(c, RING.READ, read);
    Atomics.store(c, RING.PLAYED_FRAME, this.frame);
    Atomics.store(c, RING.PLAYED_EPOCH, this.epoch);
    if (!short) return false;
    if (endAt !== -1 && read === endAt) {
      if (Atomics.load(c, RING.ENDED) === 1) return false;
      Atomics.store(c, RING.ENDED, 1);
      return true;
    }
    Atomics.add(c, RING.UNDERRUNS, 1);
    return false;
  }

  // The stream restarted: skip what is left of the old one.
  restart(epoch) {
    const c = this.control;
    this.epoch = epoch;
    Atomics.store(c, RING.READ, Atomics.load(c, RING.EPOCH_START));
    this.frame = Atomics.load(c, RING.EPOCH_FRAME);
    this.phase = 0;
    this.last = [0, 0];
    this.waiting = true;
    Atomics.store(c, RING.ENDED, 0);
    Atomics.store(c, RING.PLAYED_FRAME, this.frame);
    Atomics.store(c, RING.PLAYED_EPOCH, epoch);
    if (this.capture) {
      // A capture holds one stream: what was played since the last restart.
      Atomics.store(this.captureCount, 1, this.frame);
      Atomics.store(this.captureCount, 0, 0);
    }
  }

  record(l, r) {
    if (!this.capture) return;
    const n = this.captureCount[0];
    if (2 * n + 1 >= this.capture.length) return;
    this.capture[2 * n] = l;
    this.capture[2 * n + 1] = r;
    Atomics.store(this.captureCount, 0, n + 1);
  }
}
