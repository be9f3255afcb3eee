// The player's AudioWorklet: plays the ring the engine's worker fills (see
// RingReader in ring.js for how). With a posted ring it applies the ring
// messages of the page (its node's port) and of the worker (a port the page
// hands over), and posts its own words back to both every few quanta.
import { RingReader, READER_WORDS, ringMessage } from './ring.js';

const SONG_RATE = 44100;
const REPORT_QUANTA = 8;  // posted rings: the worklet's words every 8 quanta (23 ms)

class PlayerProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.reader = new RingReader(o.ring, { step: SONG_RATE / sampleRate, capture: o.capture, captureCount: o.captureCount });
    this.posted = !o.ring.shared;
    this.worker = null;       // posted rings: the port to the worker
    this.quanta = 0;
    this.port.onmessage = (e) => this.onMessage(e.data, e.ports);
  }

  onMessage(m, ports) {
    if (m.type === 'ring') {
      this.reader.receive(m);
    } else if (m.type === 'worker-port') {
      this.worker = ports[0];
      this.worker.onmessage = (e) => this.reader.receive(e.data);
    } else if (m.type === 'capture') {
      // A copy of the capture (posted rings: the page cannot see it).
      const r = this.reader;
      const count = r.captureCount ? [...r.captureCount] : [0, 0];
      this.port.postMessage({ type: 'capture', count, samples: r.capture ? r.capture.slice(0, count[0] * 2) : null });
    }
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const ended = this.reader.read(out[0], out[1] || out[0]);
    if (ended) this.port.postMessage({ type: 'ended' });
    if (this.posted && (ended || ++this.quanta % REPORT_QUANTA === 0)) {
      const m = ringMessage(this.reader.control, READER_WORDS);
      if (this.reader.captureCount) m.captured = [...this.reader.captureCount];
      this.port.postMessage(m);
      this.worker?.postMessage(m);
    }
    return true;
  }
}

registerProcessor('player', PlayerProcessor);
