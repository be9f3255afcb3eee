// The engine's worker: runs the WebAssembly engine off the page's and the
// audio thread's way. Two kinds, told by the first message:
//   {type: 'play', ring}  renders ahead into the ring the audio worklet plays
//                         from, posting each block's machine levels; loads,
//                         seeks (exactly: the engine runs silently from the
//                         start, or on from where it is), loops.
//   {type: 'wav', song}   renders a whole song to WAV bytes, posting its
//                         progress, and answers with a Blob of the file.
'use strict';
importScripts('songengine.js', 'song_engine.js', 'ring.js');

const CHUNK_FRAMES = 2048;          // frames rendered between two looks at the ring
const SKIP_SLICE_FRAMES = 441000;   // frames skipped between two looks at the messages (seeking)
const WAV_SLICE_FRAMES = 16384;
const IDLE_MS = 8;                  // pause while the ring is full

let engine = null;
const enginePromise = SongEngine.create(createSongEngine).then((e) => { engine = e; return e; });

// A task queued behind the messages that arrived meanwhile (faster than a timeout).
const yieldChannel = new MessageChannel();
const yieldQueue = [];
yieldChannel.port1.onmessage = () => yieldQueue.shift()();
const nextTask = () => new Promise((resolve) => { yieldQueue.push(resolve); yieldChannel.port2.postMessage(0); });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function loadSong(e, song) {
  return song.builtin ? e.loadBuiltin() : e.load(new Uint8Array(song.bytes), song.name);
}

// The command line's WAV name for a song file: its name without the extension, .wav.
function wavNameFor(name) {
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + '.wav';
}

// --- playback
const play = {
  control: null,
  samples: null,
  mask: 0,
  loaded: false,
  loop: false,
  epoch: 0,
  streamFrame: 0,   // song frame of the next frame written (grows past the length when looping)
  seekTarget: -1,   // a seek asked for and not yet done
  filling: false,
};

function startEpoch(songFrame) {
  const c = play.control;
  play.epoch = (play.epoch + 1) | 0;
  play.streamFrame = songFrame;
  Atomics.store(c, RING.END_AT, -1);
  Atomics.store(c, RING.EPOCH_START, Atomics.load(c, RING.WRITE));
  Atomics.store(c, RING.EPOCH_FRAME, songFrame);
  Atomics.store(c, RING.EPOCH, play.epoch);  // last: the worklet reads the rest after seeing it
}

async function seekTo(frame) {
  play.seekTarget = frame;
  if (play.seeking) return;  // the running seek takes the new target
  play.seeking = true;
  try {
    for (;;) {
      const target = play.seekTarget;
      if (target < engine.position) engine.seek(0);
      const done = engine.position;
      if (done >= target) {
        play.seekTarget = -1;
        engine.takeLevels();
        startEpoch(target);
        postMessage({ type: 'seeked', frame: target, epoch: play.epoch });
        return;
      }
      engine.skip(Math.min(SKIP_SLICE_FRAMES, target - done));
      postMessage({ type: 'seeking', frame: engine.position, target });
      await nextTask();
    }
  } finally {
    play.seeking = false;
    fill();
  }
}

async function fill() {
  if (play.filling) return;
  play.filling = true;
  try {
    const c = play.control;
    const capacity = play.mask + 1;
    while (play.loaded && !play.seeking) {
      const used = (Atomics.load(c, RING.WRITE) - Atomics.load(c, RING.READ)) >>> 0;
      if (Atomics.load(c, RING.END_AT) !== -1 || capacity - used < CHUNK_FRAMES) {
        await sleep(IDLE_MS);
        continue;
      }
      let bytes = engine.render(CHUNK_FRAMES);
      if (bytes.length === 0) {
        if (!play.loop || engine.length === 0) {
          Atomics.store(c, RING.END_AT, Atomics.load(c, RING.WRITE));
          continue;
        }
        engine.seek(0);  // a new pass: the engine from the start, the stream goes on
        bytes = engine.render(CHUNK_FRAMES);
      }
      const frames = bytes.length / 4;
      const source = new Int16Array(bytes.buffer, bytes.byteOffset, frames * 2);
      let write = Atomics.load(c, RING.WRITE);
      for (let i = 0; i < frames; ++i) {
        const k = (write & play.mask) * 2;
        play.samples[k] = source[2 * i];
        play.samples[k + 1] = source[2 * i + 1];
        write = (write + 1) | 0;
      }
      Atomics.store(c, RING.WRITE, write);
      play.streamFrame += frames;
      postMessage({ type: 'levels', epoch: play.epoch, endFrame: play.streamFrame, frames, levels: engine.takeLevels() });
      await nextTask();
    }
  } finally {
    play.filling = false;
  }
}

async function onPlayMessage(m) {
  await enginePromise;
  switch (m.type) {
    case 'load': {
      const error = loadSong(engine, m.song);
      if (error) {
        postMessage({ type: 'load-error', error, name: m.song.name });
        return;
      }
      play.loaded = true;
      play.seekTarget = -1;
      startEpoch(0);
      postMessage({ type: 'loaded', info: engine.info, epoch: play.epoch,
                    title: m.song.builtin ? engine.builtinTitle : m.song.name,
                    wavName: m.song.builtin ? engine.builtinWavName : wavNameFor(m.song.name) });
      fill();
      return;
    }
    case 'seek':
      if (play.loaded) seekTo(Math.max(0, Math.min(engine.length, Math.floor(m.frame))));
      return;
    case 'loop':
      play.loop = m.on;
      if (m.on && Atomics.load(play.control, RING.END_AT) !== -1) {
        // The end is written but may not be played yet: go on with a new pass.
        Atomics.store(play.control, RING.END_AT, -1);
        engine.seek(0);
      }
      fill();
      return;
  }
}

// --- WAV rendering
async function renderWav(song) {
  const e = await enginePromise;
  const error = loadSong(e, song);
  if (error) {
    postMessage({ type: 'wav-error', error });
    return;
  }
  const length = e.length;
  const parts = [e.wavHeader(length * 4)];
  let done = 0;
  for (;;) {
    const bytes = e.render(WAV_SLICE_FRAMES);
    if (bytes.length === 0) break;
    parts.push(bytes.slice());
    done += bytes.length / 4;
    postMessage({ type: 'wav-progress', frames: done, length, endFrame: done, levels: e.takeLevels() });
  }
  postMessage({ type: 'wav-done', blob: new Blob(parts, { type: 'audio/wav' }), frames: done });
}

onmessage = (event) => {
  const m = event.data;
  if (m.type === 'play') {
    play.control = new Int32Array(m.ring.control);
    play.samples = new Int16Array(m.ring.samples);
    play.mask = m.ring.frames - 1;
    onmessage = (e) => onPlayMessage(e.data);
    enginePromise.then(() => postMessage({ type: 'ready' }));
  } else if (m.type === 'wav') {
    renderWav(m.song);
  }
};
