// The engine's worker: runs the WebAssembly engine off the page's and the
// audio thread's way. Its first message, {type: 'play', ring} (with a port
// to the worklet for a posted ring), sets it going: it renders ahead into
// the ring the audio worklet plays from, posting each block's levels; it
// loads songs, seeks (exactly, from the nearest checkpoint), loops, and
// while the ring is full runs the background pass that leaves checkpoints
// over the whole song, so that later seeks are short.
import './songengine.js';
import { SongEngine } from './song_engine.js';
import { RingWriter, applyRingMessage } from './ring.js';
import { loadSong, songTitle, wavNameFor } from './song_files.js';

const CHUNK_FRAMES = 2048;          // frames rendered between two looks at the ring
const SEEK_SLICE_FRAMES = 88200;    // frames run between two looks at the messages while seeking (2 s of song)
const FILL_SLICE_FRAMES = 11025;    // frames of the background pass between two looks at the ring (0.25 s)
const IDLE_MS = 8;                  // pause while the ring is full and the background pass done
const COVERAGE_REPORT_MS = 250;

let engine = null;
const enginePromise = SongEngine.create(globalThis.createSongEngine).then((e) => { engine = e; return e; });

// A task queued behind the messages that arrived meanwhile (faster than a timeout).
const yieldChannel = new MessageChannel();
const yieldQueue = [];
yieldChannel.port1.onmessage = () => yieldQueue.shift()();
const nextTask = () => new Promise((resolve) => { yieldQueue.push(resolve); yieldChannel.port2.postMessage(0); });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const play = {
  ring: null,       // RingWriter
  serial: 0,        // counts the songs loaded and replaced (checkpoints belong to one)
  muted: 0,         // machines muted for listening (checkpoints are then of that mix)
  loaded: false,
  loop: false,
  loopStart: 0,     // the song frames looped: [loopStart, loopEnd); loopEnd -1: to the song's end
  loopEnd: -1,
  epoch: 0,
  streamFrame: 0,   // stream frame of the next frame written (the song frame until a loop jumps back)
  seekTarget: -1,   // a seek asked for and not yet done
  seeking: false,
  filling: false,
  reported: 0,      // performance.now() of the last coverage report
};

function startEpoch(songFrame) {
  play.streamFrame = songFrame;
  play.epoch = play.ring.startEpoch(songFrame);
}

// How far the checkpoints reach, for the page (at most every
// COVERAGE_REPORT_MS, and when the whole song is covered).
function reportCoverage(force = false) {
  const now = performance.now();
  const covered = engine.checkpointCoverage;
  if (!force && covered < engine.length && now - play.reported < COVERAGE_REPORT_MS) return;
  play.reported = now;
  postMessage({ type: 'coverage', serial: play.serial, muted: play.muted, covered, length: engine.length,
                frames: engine.checkpointFrames(), bytes: engine.checkpointBytes });
}

// Moves to song frame `frame`. Within the checkpoints' reach, or a short way
// ahead of the engine, the engine's seek does it at once (from the nearest
// checkpoint or from where it is). Further on, the run there goes in slices,
// with the messages read between them (a newer target replaces this one):
// the engine itself when it stands past the checkpoints' reach, else the
// background pass, which leaves checkpoints for the next seek.
// `request`: the page's number for this seek, given back with 'seeked' (a
// seek asked for while another runs answers for the last one only).
async function seekTo(frame, request) {
  play.seekTarget = frame;
  play.seekRequest = request;
  if (play.seeking) return;  // the running seek takes the new target
  play.seeking = true;
  let from = -1, forTarget = -1;
  try {
    for (;;) {
      const target = play.seekTarget;
      const covered = engine.checkpointCoverage, position = engine.position;
      if (target <= covered || (position <= target && target - position <= SEEK_SLICE_FRAMES)) {
        engine.seek(target);
        play.seekTarget = -1;
        engine.takeLevels();
        engine.takeOutput();
        startEpoch(target);
        postMessage({ type: 'seeked', frame: target, epoch: play.epoch, request: play.seekRequest });
        reportCoverage(true);
        return;
      }
      const ahead = position >= covered && position < target;
      if (forTarget !== target) { forTarget = target; from = ahead ? position : covered; }
      let reached;
      if (ahead) {
        engine.skip(Math.min(SEEK_SLICE_FRAMES, target - position));
        reached = engine.position;
      } else {
        reached = engine.fillCheckpoints(SEEK_SLICE_FRAMES);
      }
      postMessage({ type: 'seeking', from, frame: reached, target });
      reportCoverage();
      await nextTask();
    }
  } finally {
    play.seeking = false;
    fill();
  }
}

// Renders ahead into the ring while there is room; when it is full, a slice
// of the background pass (until the song is covered), else a short sleep.
async function fill() {
  if (play.filling) return;
  play.filling = true;
  try {
    const ring = play.ring;
    while (play.loaded && !play.seeking) {
      if (ring.ended || ring.free < CHUNK_FRAMES) {
        if (engine.checkpointCoverage < engine.length) {
          engine.fillCheckpoints(FILL_SLICE_FRAMES);
          reportCoverage();
          await nextTask();
        } else {
          await sleep(IDLE_MS);
        }
        continue;
      }
      const loopEnd = play.loopEnd < 0 ? engine.length : Math.min(play.loopEnd, engine.length);
      const looping = play.loop && loopEnd > play.loopStart;
      if (looping && engine.position >= loopEnd) {
        // A new pass: the engine back to the loop's start, the stream goes on.
        engine.seek(play.loopStart);
        postMessage({ type: 'jump', epoch: play.epoch, stream: play.streamFrame, song: play.loopStart });
      }
      const bytes = engine.render(looping ? Math.min(CHUNK_FRAMES, loopEnd - engine.position) : CHUNK_FRAMES);
      if (bytes.length === 0) {
        ring.setEnd(true);
        continue;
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

async function onMessage(m) {
  await enginePromise;
  switch (m.type) {
    case 'load': {
      const error = await loadSong(engine, m.song);
      if (error) {
        postMessage({ type: 'load-error', error, name: m.song.name });
        return;
      }
      play.loaded = true;
      play.serial += 1;
      play.muted = 0;
      play.loopStart = 0;
      play.loopEnd = -1;
      play.seekTarget = -1;
      startEpoch(0);
      postMessage({ type: 'loaded', info: engine.info, epoch: play.epoch, serial: play.serial,
                    title: songTitle(engine, m.song), wavName: wavNameFor(engine, m.song) });
      reportCoverage(true);
      fill();
      return;
    }
    case 'replace': {
      // A new version of the song (the studio's edit: its bytes), played on
      // from the start of its tick `m.tick`; an error leaves the song before
      // as it was. It keeps the checkpoints of the version before up to the
      // first tick the edit changed: the seek runs from the last of them, the
      // background pass goes on from there once the seek is done.
      const solo = m.solo ?? [], mute = m.mute ?? [];
      const error = play.loaded ? engine.loadVersion(new Uint8Array(m.song.bytes), m.song.name, solo, mute)
                                : await loadSong(engine, m.song);
      if (error) {
        postMessage({ type: 'load-error', error, name: m.song.name });
        return;
      }
      play.loaded = true;
      play.serial += 1;
      play.muted = engine.setListening(solo, mute);  // as loadVersion set it: the checkpoints stay
      const info = engine.info;
      const frame = info.tickFrames[Math.max(0, Math.min(info.totalTicks, Math.floor(m.tick)))];
      postMessage({ type: 'replaced', info, frame, serial: play.serial });
      reportCoverage(true);
      seekTo(frame, m.request);
      return;
    }
    case 'listen':
      // Another mix: the engine lets its checkpoints go (but the start's),
      // the background pass covers the song again.
      if (!play.loaded) return;
      play.muted = engine.setListening(m.solo, m.mute);
      reportCoverage(true);
      return;
    case 'seek':
      if (play.loaded) seekTo(Math.max(0, Math.min(engine.length, Math.floor(m.frame))), m.request);
      return;
    case 'loop':
      // On or off; the bars looped as song frames (the whole song without them).
      play.loop = m.on;
      play.loopStart = m.start ?? 0;
      play.loopEnd = m.end ?? -1;
      // The end is written but may not be played yet: go on with a new pass.
      if (m.on && play.ring.ended) play.ring.setEnd(false);
      fill();
      return;
    case 'export-checkpoints': {
      // For Download WAV's workers: the checkpoints at the frames asked for
      // that are still kept, of the song asked about. None while machines
      // are muted: those checkpoints are of the mix heard, not the song's.
      const checkpoints = {};
      const transfer = [];
      if (play.loaded && m.serial === play.serial && play.muted === 0) {
        const kept = engine.checkpointFrames();
        for (const frame of m.frames) {
          const index = kept.indexOf(frame);
          const bytes = index < 0 ? null : engine.exportCheckpoint(index);
          if (bytes) { checkpoints[frame] = bytes; transfer.push(bytes.buffer); }
        }
      }
      postMessage({ type: 'exported', request: m.request, checkpoints }, transfer);
      return;
    }
  }
}

onmessage = (event) => {
  const m = event.data;
  if (m.type !== 'play') return;
  const port = event.ports[0];
  play.ring = new RingWriter(m.ring, (message, transfer) => port.postMessage(message, transfer));
  if (port) {
    // The worklet's words (how far it has read) for the posted copy.
    const { control, samples, mask } = play.ring;
    port.onmessage = (e) => applyRingMessage(control, samples, mask, e.data);
  }
  onmessage = (e) => onMessage(e.data);
  enginePromise.then(() => postMessage({ type: 'ready' }));
};
