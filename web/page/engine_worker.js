// The engine's worker: runs the WebAssembly engine off the page's and the
// audio thread's way. Two kinds, told by the first message:
//   {type: 'play', ring, port}  renders ahead into the ring the audio worklet
//                         plays from, posting each block's machine levels;
//                         loads, seeks (exactly), loops. `port` (posted
//                         rings only) reaches the worklet.
//   {type: 'wav', song}   renders a whole song to WAV bytes, posting its
//                         progress, and answers with a Blob of the file.
import './songengine.js';
import { SongEngine } from './song_engine.js';
import { RingWriter, applyRingMessage } from './ring.js';
import { loadSong, songTitle, wavNameFor } from './song_files.js';

const CHUNK_FRAMES = 2048;          // frames rendered between two looks at the ring
const SKIP_SLICE_FRAMES = 441000;   // frames skipped between two looks at the messages (seeking)
const WAV_SLICE_FRAMES = 16384;
const IDLE_MS = 8;                  // pause while the ring is full

const enginePromise = SongEngine.create(globalThis.createSongEngine);
let engine = null;

// A task queued behind the messages that arrived meanwhile (faster than a timeout).
const yieldChannel = new MessageChannel();
const yieldQueue = [];
yieldChannel.port1.onmessage = () => yieldQueue.shift()();
const nextTask = () => new Promise((resolve) => { yieldQueue.push(resolve); yieldChannel.port2.postMessage(0); });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// --- playback
const play = {
  ring: null,       // RingWriter
  loaded: false,
  loop: false,
  epoch: 0,
  streamFrame: 0,   // song frame of the next frame written (grows past the length when looping)
  seekTarget: -1,   // a seek asked for and not yet done
  seeking: false,
  filling: false,
};

function startEpoch(songFrame) {
  play.streamFrame = songFrame;
  play.epoch = play.ring.startEpoch(songFrame);
}

// `request`: the page's number for this seek, given back with 'seeked' (a
// seek asked for while another runs answers for the last one only).
async function seekTo(frame, request) {
  play.seekTarget = frame;
  play.seekRequest = request;
  if (play.seeking) return;  // the running seek takes the new target
  play.seeking = true;
  const from = engine.position;
  try {
    for (;;) {
      const target = play.seekTarget;
      if (target < engine.position) engine.seek(0);
      const done = engine.position;
      if (done >= target) {
        play.seekTarget = -1;
        engine.takeLevels();
        engine.takeOutput();
        startEpoch(target);
        postMessage({ type: 'seeked', frame: target, epoch: play.epoch, request: play.seekRequest });
        return;
      }
      engine.skip(Math.min(SKIP_SLICE_FRAMES, target - done));
      postMessage({ type: 'seeking', from, frame: engine.position, target });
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
    const ring = play.ring;
    while (play.loaded && !play.seeking) {
      if (ring.ended || ring.free < CHUNK_FRAMES) {
        await sleep(IDLE_MS);
        continue;
      }
      let bytes = engine.render(CHUNK_FRAMES);
      if (bytes.length === 0) {
        if (!play.loop || engine.length === 0) {
          ring.setEnd(true);
          continue;
        }
        engine.seek(0);  // a new pass: the engine from the start, the stream goes on
        bytes = engine.render(CHUNK_FRAMES);
      }
      const frames = bytes.length / 4;
      ring.write(new Int16Array(bytes.buffer, bytes.byteOffset, frames * 2), frames);
      play.streamFrame += frames;
      postMessage({ type: 'levels', epoch: play.epoch, endFrame: play.streamFrame, frames,
                    levels: engine.takeLevels(), output: engine.takeOutput() });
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
      const error = await loadSong(engine, m.song);
      if (error) {
        postMessage({ type: 'load-error', error, name: m.song.name });
        return;
      }
      play.loaded = true;
      play.seekTarget = -1;
      startEpoch(0);
      postMessage({ type: 'loaded', info: engine.info, epoch: play.epoch,
                    title: songTitle(engine, m.song), wavName: wavNameFor(engine, m.song) });
      fill();
      return;
    }
    case 'replace': {
      // A new version of the song (the studio's edit), played on from the
      // start of its tick `m.tick`; an error leaves the song before as it was.
      const error = await loadSong(engine, m.song);
      if (error) {
        postMessage({ type: 'load-error', error, name: m.song.name });
        return;
      }
      play.loaded = true;
      engine.setListening(m.solo ?? [], m.mute ?? []);
      const info = engine.info;
      const frame = info.tickFrames[Math.max(0, Math.min(info.totalTicks, Math.floor(m.tick)))];
      postMessage({ type: 'replaced', info, frame });
      seekTo(frame, m.request);
      return;
    }
    case 'listen':
      if (play.loaded) engine.setListening(m.solo, m.mute);
      return;
    case 'seek':
      if (play.loaded) seekTo(Math.max(0, Math.min(engine.length, Math.floor(m.frame))), m.request);
      return;
    case 'loop':
      play.loop = m.on;
      if (m.on && play.ring.ended) {
        // The end is written but may not be played yet: go on with a new pass.
        play.ring.setEnd(false);
        engine.seek(0);
      }
      fill();
      return;
  }
}

// --- WAV rendering
async function renderWav(song) {
  const e = await enginePromise;
  const error = await loadSong(e, song);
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
    postMessage({ type: 'wav-progress', frames: done, length });
  }
  postMessage({ type: 'wav-done', blob: new Blob(parts, { type: 'audio/wav' }), frames: done });
}

enginePromise.then((e) => { engine = e; });
onmessage = (event) => {
  const m = event.data;
  if (m.type === 'play') {
    const port = event.ports[0];
    play.ring = new RingWriter(m.ring, (message, transfer) => port.postMessage(message, transfer));
    if (port) {
      // The worklet's words (how far it has read) for the posted copy.
      const { control, samples, mask } = play.ring;
      port.onmessage = (e) => applyRingMessage(control, samples, mask, e.data);
    }
    onmessage = (e) => onPlayMessage(e.data);
    enginePromise.then(() => postMessage({ type: 'ready' }));
  } else if (m.type === 'wav') {
    renderWav(m.song);
  }
};
