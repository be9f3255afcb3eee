// The web player's page: transport, views and the Download WAV button. The
// engine runs in a worker (engine_worker.js) that renders ahead into a ring
// (ring.js); an AudioWorklet (player_worklet.js) plays from it. With
// cross-origin isolation the ring is shared memory; without it the worker
// posts its frames to the worklet (a little more work, the same frames).
import { RING, PAGE_WORDS, createRing, ringMessage, applyRingMessage, framesQueued } from './ring.js';
import { SONG_RATE, formatTime } from './time_format.js';
import { ICONS } from './icons.js';
import { OutputMeter, meterFraction, meterStep, levelDb, volumeGain, volumeText } from './meters.js';
import { AudioOutput } from './audio_output.js';
import { GraphView } from './graph_view.js';
import { TimelineView, tickAt, barTicks } from './timeline_view.js';
import { SpectrogramView } from './spectrogram_view.js';
import { downloadWav, wavWorkers } from './wav_download.js';
import { StreamMap, barFrames } from './loop_range.js';

const RING_FRAMES = 1 << 17;      // 3 s of song ahead of the sound card
const SEEK_STEP_SECONDS = 5;
const SEEK_BIG_STEP_SECONDS = 30;
const SEEKING_SHOWN_AFTER_MS = 300;

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);
const captureSeconds = Number(params.get('capture') || 0);  // tests: keep what the worklet plays

for (const slot of document.querySelectorAll('.icon-slot')) slot.outerHTML = ICONS[slot.dataset.icon];

const state = {
  info: null,
  title: '',
  wavName: 'song.wav',
  song: { builtin: true, name: 'built-in song' },  // what Download WAV renders
  epoch: -1,                // the stream the position belongs to
  seekFrame: 0,             // the position while a seek runs
  seekRequest: 0,           // the number of the last seek asked of the worker
  seeking: false,
  seekStarted: 0,           // performance.now() of the seek's start
  seekProgress: null,       // {from, frame, target} from the worker
  playing: false,           // the listener wants sound
  ended: false,
  levelQueue: [],           // blocks rendered and not yet heard
  meters: null,             // Float32Array, displayed levels
  underrunsSeen: 0,
  dragging: false,
  wavBusy: false,
  lastWav: null,
  captureState: [0, 0],     // posted rings: the worklet's capture count and start, as last reported
  serial: 0,                // the worker's count of songs loaded
  checkpoints: null,        // the worker's last report: {serial, muted, covered, length, frames, bytes}
  loopBars: null,           // the bars Loop plays ({first, last}, 1-based), or null: the whole song
};
const streamMap = new StreamMap();  // the stream's frames (counted on across loops) to song frames

function fail(text) {
  $('error').textContent = text;
  $('error').hidden = false;
}

function note(text) {
  $('note').textContent = text;
  $('note').hidden = false;
}

// --- the engine worker and the ring
const shared = self.crossOriginIsolated === true;
const ring = createRing(RING_FRAMES, shared);
const control = new Int32Array(ring.control);
const capture = captureSeconds > 0
  ? { samples: new (shared ? SharedArrayBuffer : ArrayBuffer)(Math.ceil(captureSeconds * SONG_RATE) * 4),
      count: new (shared ? SharedArrayBuffer : ArrayBuffer)(8) }
  : null;
if (!shared) {
  note('This page is served without cross-origin isolation (the headers Cross-Origin-Opener-Policy: same-origin ' +
       'and Cross-Origin-Embedder-Policy: require-corp), so its threads cannot share memory: the engine posts ' +
       'its sound to the player instead, which costs a little more work. tools/serve-web.sh sends the headers.');
}
const channel = shared ? null : new MessageChannel();  // posted rings: worker <-> worklet

const worker = new Worker('engine_worker.js', { type: 'module' });
worker.onerror = (e) => fail(`The engine's worker failed: ${e.message || 'it could not start'}`);
worker.postMessage({ type: 'play', ring }, channel ? [channel.port1] : []);
const waiters = { loaded: [], seeked: [], capture: [], replaced: [] };
const exportRequests = new Map();  // request number -> resolve
let exportRequest = 0;
// The playing worker's checkpoints at `frames` (of the song loaded now) as bytes.
function exportCheckpoints(frames) {
  const request = ++exportRequest;
  const answer = new Promise((resolve) => exportRequests.set(request, resolve));
  worker.postMessage({ type: 'export-checkpoints', request, serial: state.serial, frames });
  return answer;
}
const settle = (kind, value) => { for (const w of waiters[kind].splice(0)) w(value); };
const waitFor = (kind) => new Promise((resolve) => waiters[kind].push(resolve));

const audio = new AudioOutput({ ring, workerPort: channel?.port2, capture, onMessage: onWorkletMessage });

function onWorkletMessage(m) {
  if (m.type === 'ring') {
    applyRingMessage(control, null, 0, m);
    if (m.captured) state.captureState = m.captured;
  } else if (m.type === 'ended') {
    songEnded();
  } else if (m.type === 'capture') {
    settle('capture', m);
  }
}

// The page's word: whether the worklet plays.
function setRunning(on) {
  Atomics.store(control, RING.RUNNING, on ? 1 : 0);
  if (!shared) audio.post(ringMessage(control, PAGE_WORDS));
}

worker.onmessage = (event) => {
  const m = event.data;
  switch (m.type) {
    case 'ready':
      worker.postMessage({ type: 'load', song: state.song });
      break;
    case 'loaded':
      state.serial = m.serial;
      songLoaded(m);
      settle('loaded', null);
      break;
    case 'load-error':
      fail(m.error);
      settle('loaded', m.error);
      settle('replaced', m.error);
      break;
    case 'replaced':
      state.serial = m.serial;
      songReplaced(m);
      settle('replaced', null);
      break;
    case 'seeking':
      state.seekProgress = m;
      break;
    case 'seeked':
      if (m.request !== state.seekRequest) break;  // a seek overtaken by a later one
      state.epoch = m.epoch;
      state.seekFrame = m.frame;
      streamMap.reset(m.frame);
      state.seeking = false;
      state.seekProgress = null;
      state.levelQueue = [];
      spectrogram.clear(m.frame);
      if (state.playing) setRunning(true);
      settle('seeked', m.frame);
      break;
    case 'levels':
      if (m.epoch === state.epoch) state.levelQueue.push(m);
      break;
    case 'jump':
      if (m.epoch === state.epoch) streamMap.jump(m.stream, m.song);
      break;
    case 'coverage':
      state.checkpoints = m;
      break;
    case 'exported':
      exportRequests.get(m.request)?.(m.checkpoints);
      exportRequests.delete(m.request);
      break;
  }
};

// --- views
const measureCanvas = document.createElement('canvas').getContext('2d');
const textWidth = (text, size) => {
  measureCanvas.font = `${size}px system-ui, sans-serif`;
  return measureCanvas.measureText(text).width;
};
const graph = new GraphView({
  box: $('graph-box'), svg: $('graph'), textWidth,
  buttons: { zoomIn: $('graph-zoom-in'), zoomOut: $('graph-zoom-out'), fit: $('graph-fit') },
  elk: new globalThis.ELK({ workerUrl: 'elk-worker.min.js' }),
});
const timeline = new TimelineView($('timeline'), {
  seek: (frame) => seek(frame), position: () => shownFrame(), loopBars: (bars) => setLoopBars(bars),
  openPattern: (machine, tick) => studioShown?.openGridAt(machine, tick) ?? false,
});
const spectrogram = new SpectrogramView($('spectrogram'));
const output = new OutputMeter();

function songLoaded(m) {
  state.info = m.info;
  state.title = m.title;
  state.wavName = m.wavName;
  state.epoch = m.epoch;
  state.seekFrame = 0;
  state.seeking = false;
  state.ended = false;
  state.levelQueue = [];
  state.meters = new Float32Array(m.info.machines.length);
  streamMap.reset(0);
  output.reset();
  showClip();
  $('error').hidden = true;
  $('title').textContent = m.title;
  document.title = `${m.title} · songplayer`;
  $('length').textContent = formatTime(m.info.frames);
  $('seek').max = String(m.info.frames);
  $('seek').value = '0';
  $('info').textContent = m.info.description;
  for (const id of ['play', 'stop', 'seek', 'download']) $(id).disabled = false;
  graph.show(m.info).catch((e) => fail(`The machine graph could not be laid out: ${e.message}`));
  timeline.show(m.info);
  setLoopBars(null);
  spectrogram.clear(0, m.info.frames);
  $('start-hint').hidden = audio.context !== null;
  if (audio.context && state.playing) setRunning(true);
}

// A new version of the song (the studio's edit): the views show it, the
// position stays (the worker seeks to it; 'seeked' follows).
function songReplaced(m) {
  state.info = m.info;
  state.seekFrame = m.frame;
  state.ended = false;
  state.levelQueue = [];
  state.meters = new Float32Array(m.info.machines.length);
  $('error').hidden = true;
  $('length').textContent = formatTime(m.info.frames);
  $('seek').max = String(m.info.frames);
  $('info').textContent = m.info.description;
  graph.show(m.info).catch((e) => fail(`The machine graph could not be laid out: ${e.message}`));
  timeline.show(m.info);
  if (state.loopBars) sendLoop();  // the bars' frames in this version
}

// --- transport
function songEnded() {
  state.playing = false;
  state.ended = true;
  setRunning(false);
  showPlaying();
}

async function startAudio() {
  const hadContext = audio.context !== null;
  await audio.open();
  $('start-hint').hidden = true;
  if (!hadContext) {
    if (!shared) audio.post(ringMessage(control, PAGE_WORDS));
    if (audio.context.sampleRate !== SONG_RATE) {
      note(`The sound device runs at ${audio.context.sampleRate} Hz: the player resamples the song's ` +
           `${SONG_RATE} Hz (linear interpolation), so what you hear is not the song's exact samples; Download WAV is.`);
    }
  }
  return audio;
}

async function play() {
  if (!state.info) return;
  const { context } = await startAudio();
  if (context.state !== 'running') await context.resume();
  if (state.ended) seek(0);
  state.playing = true;
  state.ended = false;
  if (!state.seeking) setRunning(true);
  showPlaying();
}

function pause() {
  state.playing = false;
  setRunning(false);
  showPlaying();
}

function stop() {
  pause();
  seek(0);
}

const togglePlay = () => (state.playing ? pause() : play());

function showPlaying() {
  const button = $('play');
  button.innerHTML = ICONS[state.playing ? 'pause' : 'play'];
  button.setAttribute('aria-label', state.playing ? 'Pause' : 'Play');
  button.title = state.playing ? 'Pause (Space)' : 'Play (Space)';
}

// Moves to song frame `frame`: the worker runs the engine there silently.
function seek(frame) {
  if (!state.info) return Promise.resolve(0);
  const target = Math.max(0, Math.min(state.info.frames, Math.round(frame)));
  if (!state.seeking) state.seekStarted = performance.now();
  state.seeking = true;
  state.seekFrame = target;
  state.ended = target >= state.info.frames;
  setRunning(false);
  const done = waitFor('seeked');
  worker.postMessage({ type: 'seek', frame: target, request: ++state.seekRequest });
  return done;
}

const seekBy = (seconds) => seek(shownFrame() + seconds * SONG_RATE);

// The stream frame being heard (past the song's length when looping).
function playedFrame() {
  if (!state.info) return 0;
  if (state.seeking || Atomics.load(control, RING.PLAYED_EPOCH) !== state.epoch) return state.seekFrame;
  let frame = Atomics.load(control, RING.PLAYED_FRAME);
  if (state.playing) frame = Math.max(0, frame - Math.round(audio.latencySeconds * SONG_RATE));
  return frame;
}

// The song frame being heard (the song's length once it ended).
function shownFrame() {
  const info = state.info;
  if (!info) return 0;
  if (state.ended) return info.frames;
  const frame = state.seeking ? state.seekFrame : streamMap.songFrame(playedFrame());
  return Math.max(0, Math.min(info.frames, frame));
}

// --- looping: the whole song, or the bars dragged over on the arrangement's ruler
const LOOP_TITLE = 'Loop: at its end the song plays again from its start (drag over the bar numbers to loop bars)';

// Tells the worker what Loop plays now.
function sendLoop() {
  const on = $('loop').getAttribute('aria-pressed') === 'true';
  const bars = state.loopBars && state.info ? barFrames(state.loopBars, barTicks(state.info), state.info.tickFrames) : null;
  worker.postMessage({ type: 'loop', on, start: bars?.start ?? 0, end: bars?.end ?? -1 });
}

function setLoopOn(on) {
  $('loop').setAttribute('aria-pressed', String(on));
  sendLoop();
}

// Bars to loop (a drag over the ruler: Loop goes on, and playback moves
// into them unless it is there), or null (a click on the ruler: the whole
// song again).
function setLoopBars(bars) {
  state.loopBars = bars;
  timeline.setLoop(bars);
  const loop = $('loop');
  loop.title = bars ? `Loop: bars ${bars.first}–${bars.last} (a click on the bar numbers loops the whole song)` : LOOP_TITLE;
  loop.setAttribute('aria-label', bars ? `Loop bars ${bars.first} to ${bars.last}` : 'Loop');
  if (!bars) {
    sendLoop();
    return;
  }
  setLoopOn(true);
  const { start, end } = barFrames(bars, barTicks(state.info), state.info.tickFrames);
  const heard = shownFrame();
  // What the worker rendered ahead was rendered without these bars' end: from where it is heard again.
  seek(heard >= start && heard < end ? heard : start);
}

// --- loading songs
async function loadFile(file) {
  const song = { file, name: file.name };
  const loaded = waitFor('loaded');
  worker.postMessage({ type: 'load', song });
  const error = await loaded;
  if (!error) state.song = song;
  return error;
}

$('file').addEventListener('change', (e) => {
  const file = e.target.files[0];
  if (file) loadFile(file);
  e.target.value = '';
});
let dragDepth = 0;
document.addEventListener('dragenter', (e) => { e.preventDefault(); dragDepth++; $('drop-overlay').hidden = false; });
document.addEventListener('dragleave', () => { if (--dragDepth <= 0) { dragDepth = 0; $('drop-overlay').hidden = true; } });
document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => {
  e.preventDefault();
  dragDepth = 0;
  $('drop-overlay').hidden = true;
  if (studioShown && e.dataTransfer) {
    studioShown.openDrop(e.dataTransfer);  // a source with its waves, or an image to edit
    return;
  }
  const file = e.dataTransfer?.files?.[0];
  if (file) {
    loadFile(file);
    if (audio.context) play();
  }
});

// --- controls
$('play').addEventListener('click', togglePlay);
$('stop').addEventListener('click', stop);
$('loop').addEventListener('click', () => setLoopOn($('loop').getAttribute('aria-pressed') !== 'true'));
$('seek').addEventListener('input', () => { state.dragging = true; $('position').textContent = formatTime(+$('seek').value); });
$('seek').addEventListener('change', () => { state.dragging = false; seek(+$('seek').value); });
$('download').addEventListener('click', () => saveWav(true));
$('clip').addEventListener('click', () => { output.reset(); showClip(); });

const volume = $('volume');
const storedVolume = Number(localStorage.getItem('songplayer.volume'));
if (localStorage.getItem('songplayer.volume') !== null && storedVolume >= 0 && storedVolume <= 100) volume.value = String(storedVolume);
function volumeChanged() {
  audio.setVolume(volumeGain(+volume.value));
  volume.setAttribute('aria-valuetext', volumeText(+volume.value));
  volume.title = `Listening volume: ${volumeText(+volume.value)}`;
  localStorage.setItem('songplayer.volume', volume.value);
}
volume.addEventListener('input', volumeChanged);
volumeChanged();

function showClip() {
  const clip = $('clip');
  const clipped = output.clipped > 0;
  clip.classList.toggle('lit', clipped);
  clip.setAttribute('aria-label', clipped ? `Clip indicator: ${output.clipped} samples clipped; press to clear`
                                          : 'Clip indicator: nothing clipped');
}

// Keys: where the focus is on a control, its own keys (Space and Enter
// press a button or open a picker; a slider's arrows move it; the graph and
// the arrangement have their own arrows); elsewhere Space plays and pauses,
// the arrows seek, Home goes to the start. The position slider's arrows seek
// like the page's.
const OWN_SPACE = 'button, summary, a[href], input:not([type=range]), select, textarea, [contenteditable]';
const OWN_ARROWS = 'input:not(#seek), select, textarea, [contenteditable]';
document.addEventListener('keydown', (e) => {
  if (e.altKey || e.ctrlKey || e.metaKey || e.defaultPrevented) return;
  const target = e.target instanceof Element ? e.target : document.body;
  if (e.key === ' ') {
    if (target.closest(OWN_SPACE)) return;
    e.preventDefault();
    togglePlay();
    return;
  }
  if (target.closest(OWN_ARROWS)) return;
  const step = e.shiftKey ? SEEK_BIG_STEP_SECONDS : SEEK_STEP_SECONDS;
  const action = { ArrowLeft: () => seekBy(-step), ArrowRight: () => seekBy(step), Home: () => seek(0) }[e.key];
  if (!action || !state.info) return;
  e.preventDefault();
  action();
});

// The first gesture starts the sound (browsers allow audio only after one);
// a click or key that does nothing else also plays.
function firstGesture(e) {
  document.removeEventListener('pointerdown', firstGesture, true);
  document.removeEventListener('keydown', firstGesture, true);
  const target = e.target instanceof Element ? e.target : document.body;
  if (e.type === 'keydown' && e.key === ' ') return startAudio();  // Space's own handler (or the control's) acts
  if (target.closest('button, input, label, summary, a, select, textarea, #graph-box, #timeline, #studio')) return startAudio();
  if (e.type === 'keydown' && e.key === 'Tab') return startAudio();
  play();
}
document.addEventListener('pointerdown', firstGesture, true);
document.addEventListener('keydown', firstGesture, true);

// --- Download WAV
async function saveWav(save) {
  if (state.wavBusy || !state.info) return null;
  state.wavBusy = true;
  const bar = $('wav-progress');
  bar.hidden = false;
  bar.value = 0;
  $('download').disabled = true;
  const name = state.wavName;
  const known = state.checkpoints?.serial === state.serial ? state.checkpoints.frames : [];
  try {
    const result = await downloadWav({ song: state.song, length: state.info.frames, checkpoints: known,
                                       exportCheckpoints, workers: wavWorkers(), progress: (done) => { bar.value = done; } });
    state.lastWavStretches = result.stretches;
    if (result.error) { fail(result.error); return null; }
    state.lastWav = result.blob;
    if (save) {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(result.blob);
      a.download = name;
      document.body.append(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 60000);
    }
    return result.blob;
  } finally {
    state.wavBusy = false;
    bar.hidden = true;
    $('download').disabled = false;
  }
}

// --- the studio (studio/studio.js), loaded when switched on: it plays its
// compiled versions here.
const studioPlayer = {
  loaded: () => (state.info ? Promise.resolve() : waitFor('loaded')),
  info: () => state.info,
  ticksPerBar: () => (state.info ? barTicks(state.info) : 1),
  heardTick: () => (state.info ? tickAt(state.info.tickFrames, shownFrame()) : 0),
  // Plays `song` ({bytes, name}) on from the start of bar `bar` (1-based)
  // with `listening` ({solo, mute}: machine indices); resolves with an
  // error text or null. The song (Download WAV's, the title) becomes `song`
  // only once the worker has loaded it; a version it refuses leaves the one
  // before playing on.
  replace(song, bar, listening) {
    state.seekFrame = shownFrame();
    state.seeking = true;
    state.seekStarted = performance.now();
    setRunning(false);
    const done = new Promise((resolve) => waiters.replaced.push((error) => {
      if (error) {
        state.seeking = false;
        if (state.playing) setRunning(true);
      } else {
        state.song = song;
        state.title = song.name;
        state.wavName = song.name.replace(/\.[^.]*$/, '') + '.wav';
        $('title').textContent = song.name;
      }
      resolve(error);
    }));
    worker.postMessage({ type: 'replace', song, tick: (bar - 1) * studioPlayer.ticksPerBar(), request: ++state.seekRequest,
                         ...listening });
    return done;
  },
  listen: (listening) => worker.postMessage({ type: 'listen', ...listening }),
};
let studio = null;       // the studio's promise, once switched on
let studioShown = null;  // the studio while it is shown
async function showStudio(on) {
  $('studio-switch').setAttribute('aria-pressed', String(on));
  $('studio').hidden = !on;
  localStorage.setItem('songplayer.studio', on ? '1' : '0');
  if (on && !studio) {
    studio = import('./studio/studio.js').then((module) => module.startStudio(studioPlayer))
      .catch((e) => { fail(`The studio could not start: ${e.message}`); studio = null; });
  }
  const shown = on ? await studio : null;
  studioShown = $('studio').hidden ? null : shown;
  return shown;
}
$('studio-switch').addEventListener('click', () => showStudio($('studio-switch').getAttribute('aria-pressed') !== 'true'));
if (localStorage.getItem('songplayer.studio') === '1' || params.has('studio')) showStudio(true);

// --- the animation frame: position, meters, views, messages
function frameLoop() {
  requestAnimationFrame(frameLoop);
  const info = state.info;
  if (!info) return;
  const raw = playedFrame();
  const shown = shownFrame();
  if (!state.dragging) {
    $('position').textContent = formatTime(shown);
    $('seek').value = String(shown);
    $('seek').setAttribute('aria-valuetext', `${formatTime(shown)} of ${formatTime(info.frames)}`);
  }
  // Levels of the blocks heard by now.
  let latest = null;
  while (state.levelQueue.length && state.levelQueue[0].endFrame <= raw + 1024) {
    latest = state.levelQueue.shift();
    timeline.recordHeard(streamMap.songFrame(latest.endFrame - latest.frames), latest.levels);
    output.add(latest.output);
  }
  for (let m = 0; m < state.meters.length; ++m) {
    state.meters[m] = meterStep(state.meters[m], latest && state.playing ? latest.levels[m] : 0);
  }
  graph.setLevels(state.meters);
  showOutput(output.frame(state.playing));
  timeline.update(shown);
  spectrogram.update(audio.analyser, raw, state.playing && !state.seeking);
  showSeeking();
  const underruns = Atomics.load(control, RING.UNDERRUNS);
  if (underruns > state.underrunsSeen) {
    state.underrunsSeen = underruns;
    const w = $('warning');
    w.textContent = `Rendering falls behind: ${underruns} audio blocks came short so far (silence instead of the ` +
      'song for a moment; no part of the song is skipped). The computer is too busy for real time: close other ' +
      'work, or use Download WAV.';
    w.hidden = false;
  }
}
requestAnimationFrame(frameLoop);

let outputShown = '';
function showOutput(level) {
  const width = `${(100 * meterFraction(level)).toFixed(1)}%`;
  if (width !== outputShown) {
    outputShown = width;
    const meter = $('output-meter');
    meter.firstElementChild.style.width = width;
    const db = levelDb(level);
    meter.setAttribute('aria-valuenow', Number.isFinite(db) ? db.toFixed(1) : '-60');
  }
  if ((output.clipped > 0) !== $('clip').classList.contains('lit')) showClip();
}

function showSeeking() {
  const shownNow = state.seeking && performance.now() - state.seekStarted > SEEKING_SHOWN_AFTER_MS;
  const box = $('seeking');
  if (box.hidden === !shownNow) return;
  box.hidden = !shownNow;
  if (shownNow && state.seekProgress) {
    const p = state.seekProgress;
    $('seek-progress').value = p.target > p.from ? (p.frame - p.from) / (p.target - p.from) : 0;
  }
}

let resizeTimer = 0;
window.addEventListener('resize', () => {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(() => { timeline.draw(); graph.resize(); }, 100);
});

// --- for the tests (tools/test.sh, web/tests/): the page's own paths, observed.
async function sha256(blob) {
  const digest = await crypto.subtle.digest('SHA-256', await blob.arrayBuffer());
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}
function base64(int16) {
  const bytes = new Uint8Array(int16.buffer, int16.byteOffset, int16.byteLength);
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}
window.songplayerPage = {
  state,
  studio: () => showStudio(true),
  shared,
  loaded: () => (state.info ? Promise.resolve() : waitFor('loaded')),
  seek,
  play,
  pause,
  async wavDigest() {
    const blob = await saveWav(false);
    return blob ? { sha256: await sha256(blob), bytes: blob.size } : null;
  },
  // How many frames the worklet captured so far, from which song frame on.
  capture() {
    const [frames, start] = shared ? Array.from(new Int32Array(capture.count)) : state.captureState;
    return { frames, start };
  },
  wavWorkers,
  // The worker's last word on its checkpoints.
  coverage: () => state.checkpoints,
  // Solo and mute as the studio sets them ({solo, mute}: machine indices).
  listen: (listening) => studioPlayer.listen(listening),
  // Seeks to `frame` while playing and resolves once the worklet has played
  // the target's first frame: {ms} since the seek was asked for.
  async timedSeek(frame) {
    const start = performance.now();
    seek(frame);
    await waitFor('seeked');
    for (;;) {
      if (Atomics.load(control, RING.PLAYED_EPOCH) === state.epoch && Atomics.load(control, RING.PLAYED_FRAME) > frame) {
        return { ms: performance.now() - start };
      }
      await new Promise((r) => setTimeout(r, 1));
    }
  },
  // Where the arrangement's bar ruler shows tick `tick` on the screen ({x, y}).
  rulerPoint: (tick) => timeline.rulerPoint(tick),
  // Where the arrangement shows generator row `row` at tick `tick` on the screen ({x, y}).
  rowPoint: (row, tick) => timeline.rowPoint(row, tick),
  // Cells of the arrangement shaded as heard.
  heardCells: () => timeline.activity.reduce((n, a) => n + (a ? a.filter((v) => v > 0).length : 0), 0),
  // What the worklet played since the stream last restarted.
  async captured() {
    let count, samples;
    if (shared) {
      const c = new Int32Array(capture.count);
      count = [Atomics.load(c, 0), Atomics.load(c, 1)];
      samples = new Int16Array(capture.samples, 0, count[0] * 2);
    } else {
      const reply = waitFor('capture');
      audio.post({ type: 'capture' });
      ({ count, samples } = await reply);
    }
    return { frames: count[0], start: count[1], underruns: Atomics.load(control, RING.UNDERRUNS),
             sampleRate: audio.context?.sampleRate, data: base64(samples) };
  },
  // Plays `seconds` from `frame` through the worklet in an offline context
  // (shared rings), whose rendering waits at every step until the worker has
  // filled the ring: underruns count only the worklet's own faults there.
  // The sound card's worklet (once it is open, if a gesture is opening it)
  // is held meanwhile: a second reader of the ring would take frames from
  // the offline one.
  async offlineCapture(frame, seconds) {
    const live = audio.opening ? (await audio.opening).context : null;
    const wasRunning = live?.state === 'running';
    await live?.suspend();
    await seek(frame);
    const frames = Math.round(seconds * SONG_RATE);
    const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: SONG_RATE });
    const node = await audio.createNode(context);
    node.connect(context.destination);
    const stepSeconds = 0.25;
    const before = Atomics.load(control, RING.UNDERRUNS);
    const ringFilled = async (need) => {
      for (;;) {
        if (framesQueued(control) >= need || Atomics.load(control, RING.END_AT) !== -1) return;
        await new Promise((r) => setTimeout(r, 5));
      }
    };
    for (let t = stepSeconds; t < seconds; t += stepSeconds) {
      context.suspend(t).then(async () => { await ringFilled(Math.ceil(stepSeconds * SONG_RATE) + 256); context.resume(); });
    }
    await ringFilled(Math.ceil(stepSeconds * SONG_RATE) + 256);
    setRunning(true);
    const rendered = await context.startRendering();
    setRunning(false);
    if (wasRunning) await live.resume();
    const result = await this.captured();
    result.underruns -= before;
    // The offline output itself, back to 16-bit: the worklet's float samples are exact.
    const l = rendered.getChannelData(0), r = rendered.getChannelData(1);
    const out = new Int16Array(frames * 2);
    for (let i = 0; i < frames; ++i) { out[2 * i] = Math.round(l[i] * 32768); out[2 * i + 1] = Math.round(r[i] * 32768); }
    result.output = base64(out);
    return result;
  },
};
