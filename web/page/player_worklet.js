// The player's AudioWorklet: plays 16-bit stereo frames from the ring the
// engine's worker fills. It never waits and never drops a frame: a render
// quantum that finds fewer frames than it needs plays those and then silence,
// and counts an underrun; the next quantum goes on with the next frame. At a
// device rate other than 44100 Hz it resamples (linear interpolation).
//
// Optionally (for tests) it copies every song frame it plays, in order, into
// a capture buffer: what was heard, frame for frame, since the stream last
// restarted (captureCount: [frames captured, song frame of the first]).

// ring.js, added to the worklet before this file, sets globalThis.RING.
const CONTROL = globalThis.RING;
const SONG_RATE = 44100;
const SCALE = 1 / 32768;

class PlayerProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.control = new Int32Array(o.control);
    this.samples = new Int16Array(o.samples);
    this.mask = o.frames - 1;
    this.epoch = -1;
    this.frame = 0;            // song frame of the next ring frame
    this.step = SONG_RATE / sampleRate;  // ring frames per output frame
    this.phase = 0;            // resampling: position between the last two frames
    this.last = [0, 0];        // resampling: the frame before the next one
    this.capture = o.capture ? new Int16Array(o.capture) : null;
    this.captureCount = o.capture ? new Int32Array(o.captureCount) : null;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0], right = out[1] || out[0];
    const c = this.control;
    const frames = left.length;
    if (Atomics.load(c, CONTROL.RUNNING) !== 1) {
      left.fill(0); right.fill(0);
      return true;
    }
    const epoch = Atomics.load(c, CONTROL.EPOCH);
    if (epoch !== this.epoch) {
      // The stream restarted: skip what is left of the old one.
      this.epoch = epoch;
      Atomics.store(c, CONTROL.READ, Atomics.load(c, CONTROL.EPOCH_START));
      this.frame = Atomics.load(c, CONTROL.EPOCH_FRAME);
      this.phase = 0;
      this.last = [0, 0];
      Atomics.store(c, CONTROL.ENDED, 0);
      if (this.capture) {
        // A capture holds one stream: what was played since the last restart.
        Atomics.store(this.captureCount, 1, this.frame);
        Atomics.store(this.captureCount, 0, 0);
      }
    }
    let read = Atomics.load(c, CONTROL.READ);
    const write = Atomics.load(c, CONTROL.WRITE);
    const endAt = Atomics.load(c, CONTROL.END_AT);
    let available = (write - read) >>> 0;
    let short = false;
    const s = this.samples, mask = this.mask;
    if (this.step === 1) {
      for (let i = 0; i < frames; ++i) {
        if (available === 0) { left[i] = 0; right[i] = 0; short = true; continue; }
        const k = (read & mask) * 2;
        left[i] = s[k] * SCALE;
        right[i] = s[k + 1] * SCALE;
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
        left[i] = (this.last[0] + (s[k] - this.last[0]) * t) * SCALE;
        right[i] = (this.last[1] + (s[k + 1] - this.last[1]) * t) * SCALE;
        this.phase += this.step;
      }
    }
    Atomics.store(c, CONTROL.READ, read);
    Atomics.store(c, CONTROL.PLAYED_FRAME, this.frame);
    Atomics.store(c, CONTROL.PLAYED_EPOCH, this.epoch);
    if (short) {
      if (endAt !== -1 && read === endAt) {
        if (Atomics.load(c, CONTROL.ENDED) === 0) {
          Atomics.store(c, CONTROL.ENDED, 1);
          this.port.postMessage({ type: 'ended' });
        }
      } else {
        Atomics.add(c, CONTROL.UNDERRUNS, 1);
      }
    }
    return true;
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

registerProcessor('player', PlayerProcessor);
