// The sound: one AudioContext with the player worklet over the ring, then
// the listening volume, into the speakers; an analyser beside the volume
// sees the song itself (for the spectrogram).
import { SONG_RATE } from './time_format.js';

export class AudioOutput {
  // `ring`: the page's ring; `workerPort`: a posted ring's port to the
  // worker (handed to the worklet); `capture`: the tests' capture buffers;
  // `onMessage`: the worklet's messages (ring words, 'ended', captures).
  constructor({ ring, workerPort, capture, onMessage }) {
    this.ring = ring;
    this.workerPort = workerPort;
    this.capture = capture;
    this.onMessage = onMessage;
    this.context = null;
    this.node = null;
    this.analyser = null;
    this.gain = null;
    this.volume = 1;
    this.opening = null;
  }

  // Opens the sound once, however many gestures ask at once (a second reader
  // of the ring would take every other block).
  open() {
    this.opening ??= this.openOnce();
    return this.opening;
  }

  async openOnce() {
    const context = new AudioContext({ sampleRate: SONG_RATE, latencyHint: 'playback' });
    const node = await this.createNode(context);
    const gain = context.createGain();
    gain.gain.value = this.volume;
    const analyser = context.createAnalyser();
    analyser.fftSize = 2048;
    analyser.smoothingTimeConstant = 0;
    node.connect(gain).connect(context.destination);
    node.connect(analyser);
    if (this.workerPort) node.port.postMessage({ type: 'worker-port' }, [this.workerPort]);
    Object.assign(this, { context, node, gain, analyser });
    return this;
  }

  // The worklet node over the ring, in a realtime or an offline context.
  async createNode(context) {
    await context.audioWorklet.addModule('player_worklet.js');
    const node = new AudioWorkletNode(context, 'player', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
      processorOptions: { ring: this.ring, capture: this.capture?.samples, captureCount: this.capture?.count },
    });
    node.port.onmessage = (e) => this.onMessage(e.data);
    return node;
  }

  // Posts a ring message to the worklet (posted rings).
  post(message) { this.node?.port.postMessage(message); }

  get latencySeconds() {
    return this.context ? (this.context.outputLatency || this.context.baseLatency || 0) : 0;
  }

  // The listening volume (a gain; 1 is the song's level).
  setVolume(gain) {
    this.volume = gain;
    if (this.gain) this.gain.gain.value = gain;
  }
}
