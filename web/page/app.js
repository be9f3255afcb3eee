// The web player's page: transport, views and the Download WAV button. The
// engine runs in a worker (engine_worker.js) that renders ahead into a ring
// in shared memory; an AudioWorklet (player_worklet.js) plays from it.
const SONG_RATE = 44100;
const RING_FRAMES = 1 << 17;      // 3 s of song ahead of the sound card
const SEEK_STEP_SECONDS = 5;
const SEEK_BIG_STEP_SECONDS = 30;
const METER_FLOOR_DB = -60;
const METER_RELEASE = 0.85;       // per animation frame

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);
const captureSeconds = Number(params.get('capture') || 0);  // tests: keep what the worklet plays

const state = {
  info: null,
  title: '',
  wavName: 'song.wav',
  song: null,               // what Download WAV renders: {builtin} or {bytes, name}
  epoch: -1,                // the stream the position belongs to
  seekFrame: 0,             // the position while a seek runs
  seeking: false,
  playing: false,           // the user wants sound
  ended: false,
  audio: null,              // {context, node, analyser}
  levelQueue: [],
  meters: null,             // Float32Array, displayed levels
  activity: null,           // per generator: Float32Array of peak per timeline cell
  underrunsSeen: 0,
  dragging: false,
  wavBusy: false,
  lastWav: null,
};

function fail(text) {
  $('error').textContent = text;
  $('error').hidden = false;
}

// --- the engine worker and the ring
if (!self.crossOriginIsolated) {
  fail('This page needs shared memory between its threads, which browsers allow only to a page served ' +
       'with cross-origin isolation (the headers Cross-Origin-Opener-Policy: same-origin and ' +
       'Cross-Origin-Embedder-Policy: require-corp). Serve it with tools/serve-web.sh.');
  throw new Error('not cross-origin isolated');
}
const ring = createRing(RING_FRAMES);
const control = new Int32Array(ring.control);
Atomics.store(control, RING.END_AT, -1);
const capture = captureSeconds > 0
  ? { samples: new SharedArrayBuffer(Math.ceil(captureSeconds * SONG_RATE) * 4), count: new SharedArrayBuffer(8) }
  : null;

const worker = new Worker('engine_worker.js');
worker.onerror = (e) => fail(`The engine's worker failed: ${e.message}`);
worker.postMessage({ type: 'play', ring });
const waiters = { ready: [], loaded: [], seeked: [] };
const settle = (kind, value) => { for (const w of waiters[kind].splice(0)) w(value); };
const waitFor = (kind) => new Promise((resolve) => waiters[kind].push(resolve));

worker.onmessage = (event) => {
  const m = event.data;
  switch (m.type) {
    case 'ready':
      worker.postMessage({ type: 'load', song: { builtin: true, name: 'built-in song' } });
      settle('ready');
      break;
    case 'loaded':
      songLoaded(m);
      settle('loaded', null);
      break;
    case 'load-error':
      fail(m.error);
      settle('loaded', m.error);
      break;
    case 'seeking':
      state.seekFrame = m.target;
      break;
    case 'seeked':
      state.epoch = m.epoch;
      state.seekFrame = m.frame;
      state.seeking = false;
      state.levelQueue = [];
      if (state.playing) Atomics.store(control, RING.RUNNING, 1);
      settle('seeked', m.frame);
      break;
    case 'levels':
      if (m.epoch === state.epoch) state.levelQueue.push(m);
      break;
  }
};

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
  const cells = Math.ceil(m.info.totalTicks / cellTicks(m.info));
  state.activity = m.info.machines.map((mc) => (mc.generator ? new Float32Array(cells) : null));
  $('error').hidden = true;
  $('title').textContent = m.title;
  document.title = `${m.title} · songplayer`;
  $('length').textContent = formatTime(m.info.frames);
  $('seek').max = String(m.info.frames);
  $('seek').value = '0';
  $('info').textContent = m.info.description;
  for (const id of ['play', 'stop', 'seek', 'download']) $(id).disabled = false;
  drawGraph(m.info);
  drawTimeline();
  $('start-hint').hidden = state.audio !== null;
  if (state.audio && state.playing) Atomics.store(control, RING.RUNNING, 1);
}

// --- audio
// One context and one worklet, however many gestures ask at once (the first
// click on Play both starts the sound and plays): a second reader of the ring
// would take every other block.
function startAudio() {
  state.audioStarting ??= openAudio();
  return state.audioStarting;
}

async function openAudio() {
  const context = new AudioContext({ sampleRate: SONG_RATE, latencyHint: 'playback' });
  const node = await createPlayerNode(context);
  const analyser = context.createAnalyser();
  analyser.fftSize = 2048;
  analyser.smoothingTimeConstant = 0;
  node.connect(context.destination);
  node.connect(analyser);
  state.audio = { context, node, analyser };
  $('start-hint').hidden = true;
  if (context.sampleRate !== SONG_RATE) {
    const note = $('note');
    note.textContent = `The sound device runs at ${context.sampleRate} Hz: the player resamples the song's ` +
      `${SONG_RATE} Hz (linear interpolation), so what you hear is not the song's exact samples; Download WAV is.`;
    note.hidden = false;
  }
  return state.audio;
}

// The worklet node over the ring, in a realtime or an offline context.
async function createPlayerNode(context) {
  await context.audioWorklet.addModule('ring.js');
  await context.audioWorklet.addModule('player_worklet.js');
  const node = new AudioWorkletNode(context, 'player', {
    numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
    processorOptions: { control: ring.control, samples: ring.samples, frames: ring.frames,
                        capture: capture?.samples, captureCount: capture?.count },
  });
  node.port.onmessage = (e) => { if (e.data.type === 'ended') songEnded(); };
  return node;
}

function songEnded() {
  state.playing = false;
  state.ended = true;
  Atomics.store(control, RING.RUNNING, 0);
  showPlaying();
}

async function play() {
  if (!state.info) return;
  const { context } = await startAudio();
  if (context.state !== 'running') await context.resume();
  if (state.ended) seek(0);
  state.playing = true;
  state.ended = false;
  if (!state.seeking) Atomics.store(control, RING.RUNNING, 1);
  showPlaying();
}

function pause() {
  state.playing = false;
  Atomics.store(control, RING.RUNNING, 0);
  showPlaying();
}

function stop() {
  pause();
  seek(0);
}

const togglePlay = () => (state.playing ? pause() : play());

function showPlaying() {
  $('play').textContent = state.playing ? '▮▮' : '▶';
  $('play').setAttribute('aria-label', state.playing ? 'Pause' : 'Play');
}

// Moves to song frame `frame`: the worker runs the engine there silently.
function seek(frame) {
  if (!state.info) return Promise.resolve(0);
  const target = Math.max(0, Math.min(state.info.frames, Math.round(frame)));
  state.seeking = true;
  state.seekFrame = target;
  state.ended = target >= state.info.frames;
  Atomics.store(control, RING.RUNNING, 0);
  const done = waitFor('seeked');
  worker.postMessage({ type: 'seek', frame: target });
  return done;
}

// The song frame being heard.
function playedFrame() {
  if (!state.info) return 0;
  if (state.seeking || Atomics.load(control, RING.PLAYED_EPOCH) !== state.epoch) return state.seekFrame;
  let frame = Atomics.load(control, RING.PLAYED_FRAME);
  const latency = state.audio ? (state.audio.context.outputLatency || state.audio.context.baseLatency || 0) : 0;
  if (state.playing) frame = Math.max(0, frame - Math.round(latency * SONG_RATE));
  return frame;
}

// --- loading songs
async function loadFile(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  state.song = { bytes: bytes.slice().buffer, name: file.name };
  const loaded = waitFor('loaded');
  worker.postMessage({ type: 'load', song: { bytes: bytes.buffer, name: file.name } }, [bytes.buffer]);
  const error = await loaded;
  if (error) state.song = state.previousSong;
  else state.previousSong = state.song;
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
  const file = e.dataTransfer?.files?.[0];
  if (file) {
    loadFile(file);
    if (state.audio) play();
  }
});

// --- controls
$('play').addEventListener('click', togglePlay);
$('stop').addEventListener('click', stop);
$('loop').addEventListener('change', (e) => worker.postMessage({ type: 'loop', on: e.target.checked }));
$('seek').addEventListener('input', () => { state.dragging = true; $('position').textContent = formatTime(+$('seek').value); });
$('seek').addEventListener('change', () => { state.dragging = false; seek(+$('seek').value); });
$('download').addEventListener('click', () => downloadWav(true));

document.addEventListener('keydown', (e) => {
  if (e.ctrlKey || e.metaKey || e.altKey) return;
  const step = (e.shiftKey ? SEEK_BIG_STEP_SECONDS : SEEK_STEP_SECONDS) * SONG_RATE;
  switch (e.key) {
    case ' ': e.preventDefault(); if (!e.repeat) togglePlay(); break;
    case 'ArrowLeft': e.preventDefault(); seek(playedFrame() - step); break;
    case 'ArrowRight': e.preventDefault(); seek(playedFrame() + step); break;
    case 'Home': e.preventDefault(); seek(0); break;
    default: return;
  }
  state.dragging = false;
});
// A button with the focus would take the space bar's release as a click too.
document.addEventListener('keyup', (e) => { if (e.key === ' ') e.preventDefault(); });

// The first gesture starts the sound (browsers allow audio only after one).
function firstGesture(e) {
  document.removeEventListener('pointerdown', firstGesture, true);
  document.removeEventListener('keydown', firstGesture, true);
  if (e.type === 'keydown' && e.key === ' ') return startAudio();  // the space bar's own handler plays
  if (e.target.closest && e.target.closest('#play, #stop, #download, .file-button, #seek')) return startAudio();
  play();
}
document.addEventListener('pointerdown', firstGesture, true);
document.addEventListener('keydown', firstGesture, true);

// --- Download WAV: a worker of its own renders the whole song.
function downloadWav(save) {
  if (state.wavBusy || !state.info) return Promise.resolve(null);
  state.wavBusy = true;
  const song = state.song || { builtin: true, name: 'built-in song' };
  const name = state.wavName;
  const bar = $('wav-progress');
  bar.hidden = false;
  bar.value = 0;
  $('download').disabled = true;
  const info = state.info;
  const activity = state.activity;
  return new Promise((resolve) => {
    const w = new Worker('engine_worker.js');
    w.onmessage = (event) => {
      const m = event.data;
      if (m.type === 'wav-progress') {
        bar.value = m.frames / m.length;
        if (state.info === info) recordActivity(activity, info, m.endFrame, m.levels, 16384);
      } else if (m.type === 'wav-done' || m.type === 'wav-error') {
        w.terminate();
        state.wavBusy = false;
        bar.hidden = true;
        $('download').disabled = false;
        if (m.type === 'wav-error') { fail(m.error); resolve(null); return; }
        state.lastWav = m.blob;
        if (save) {
          const a = document.createElement('a');
          a.href = URL.createObjectURL(m.blob);
          a.download = name;
          document.body.append(a);
          a.click();
          a.remove();
          setTimeout(() => URL.revokeObjectURL(a.href), 60000);
        }
        drawTimeline();
        resolve(m.blob);
      }
    };
    w.postMessage({ type: 'wav', song });
  });
}

// --- views
const TYPE_COLORS = { generator: 'var(--gen)', effect: 'var(--fx)', master: 'var(--master)' };
let graphMeters = [];

function drawGraph(info) {
  const svg = $('graph');
  const n = info.machines.length;
  // Columns: the longest path from each machine to the master; the master last.
  const outgoing = Array.from({ length: n }, () => []);
  for (const c of info.connections) if (c.source !== c.destination) outgoing[c.source].push(c.destination);
  const depth = new Array(n).fill(-1);
  const visiting = new Array(n).fill(false);
  const depthOf = (m) => {
    if (m === 0) return (depth[0] = 0);
    if (depth[m] >= 0) return depth[m];
    if (visiting[m]) return 0;  // a cycle: cut it here
    visiting[m] = true;
    let d = 0;
    for (const t of outgoing[m]) d = Math.max(d, depthOf(t) + 1);
    visiting[m] = false;
    depth[m] = d;
    return d;
  };
  for (let m = 0; m < n; ++m) depthOf(m);
  const maxDepth = Math.max(0, ...depth);
  const place = info.order.slice(0, -1);
  const orderIndex = new Array(n).fill(n);
  place.forEach((m, k) => { if (orderIndex[m] === n) orderIndex[m] = k; });
  const columns = Array.from({ length: maxDepth + 1 }, () => []);
  for (let m = 0; m < n; ++m) columns[maxDepth - depth[m]].push(m);
  for (const col of columns) col.sort((a, b) => orderIndex[a] - orderIndex[b] || a - b);
  const W = 104, H = 34, GAP_X = 56, GAP_Y = 10, PAD = 12;
  const pos = [];
  const rows = Math.max(...columns.map((c) => c.length));
  columns.forEach((col, x) => col.forEach((m, y) => {
    const offset = (rows - col.length) * (H + GAP_Y) / 2;
    pos[m] = { x: PAD + x * (W + GAP_X), y: PAD + offset + y * (H + GAP_Y) };
  }));
  const width = PAD * 2 + columns.length * (W + GAP_X) - GAP_X;
  const height = PAD * 2 + rows * (H + GAP_Y) - GAP_Y;
  svg.setAttribute('viewBox', `0 0 ${width} ${height}`);
  svg.setAttribute('width', width);
  svg.setAttribute('height', height);
  const ns = 'http://www.w3.org/2000/svg';
  const make = (tag, attrs, text) => {
    const e = document.createElementNS(ns, tag);
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
    if (text !== undefined) e.textContent = text;
    return e;
  };
  svg.replaceChildren();
  for (const c of info.connections) {
    const a = pos[c.source], b = pos[c.destination];
    const x1 = a.x + W, y1 = a.y + H / 2, x2 = b.x, y2 = b.y + H / 2;
    const mx = (x1 + x2) / 2;
    const path = make('path', { class: `edge${c.lost ? ' lost' : ''}`, d: `M${x1},${y1} C${mx},${y1} ${mx},${y2} ${x2},${y2}`,
                                'stroke-width': 0.6 + 2.4 * c.amount / 255 });
    path.append(make('title', {}, `${c.source} → ${c.destination}: amount ${c.amount} (${(c.amount / 255).toFixed(2)})` +
                                  (c.lost ? `, the signal is lost (${c.lost})` : '')));
    svg.append(path);
    svg.append(make('text', { class: 'amount', x: x2 - 4, y: y2 - 3, 'text-anchor': 'end' }, `${c.amount}`));
  }
  graphMeters = [];
  for (const mc of info.machines) {
    const p = pos[mc.index];
    const kind = mc.index === 0 ? 'master' : mc.generator ? 'generator' : 'effect';
    const g = make('g', { class: 'node', transform: `translate(${p.x},${p.y})` });
    g.append(make('rect', { class: 'box', width: W, height: H, rx: 5, fill: TYPE_COLORS[kind] }));
    g.append(make('text', { x: 6, y: 14 }, `${mc.index} ${mc.name}`));
    g.append(make('rect', { class: 'meter-bg', x: 6, y: H - 12, width: W - 12, height: 6, rx: 2 }));
    const meter = make('rect', { class: 'meter', x: 6, y: H - 12, width: 0, height: 6, rx: 2 });
    g.append(meter);
    g.append(make('title', {}, mc.index === 0 ? 'Master' :
      `${mc.index} ${mc.name}: ticks ${mc.startTick}..${mc.endTick}, ${mc.tracks} tracks`));
    svg.append(g);
    graphMeters[mc.index] = meter;
  }
}

function meterFraction(level) {
  if (!(level > 0)) return 0;
  const db = 20 * Math.log10(level);
  return Math.max(0, Math.min(1, (db - METER_FLOOR_DB) / -METER_FLOOR_DB));
}

const cellTicks = (info) => Math.max(1, info.ticksPerBeat);

// The tick that song frame `frame` lies in.
function tickAt(info, frame) {
  const t = info.tickFrames;
  let lo = 0, hi = t.length - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (t[mid] <= frame) lo = mid; else hi = mid;
  }
  return lo;
}

function recordActivity(activity, info, endFrame, levels, frames) {
  if (!activity || info.frames === 0) return;
  const start = ((endFrame - frames) % info.frames + info.frames) % info.frames;
  const cell = Math.floor(tickAt(info, start) / cellTicks(info));
  for (let m = 1; m < levels.length; ++m) {
    const a = activity[m];
    if (a && cell < a.length && levels[m] > a[cell]) a[cell] = levels[m];
  }
}

const TIMELINE = { label: 92, row: 12, top: 16 };
function drawTimeline() {
  const info = state.info;
  if (!info) return;
  const canvas = $('timeline');
  const generators = info.machines.filter((m) => m.generator);
  const cssWidth = Math.max(480, canvas.parentElement.clientWidth);
  const cssHeight = TIMELINE.top + generators.length * TIMELINE.row + 4;
  const scale = window.devicePixelRatio || 1;
  canvas.width = Math.round(cssWidth * scale);
  canvas.height = Math.round(cssHeight * scale);
  canvas.style.width = `${cssWidth}px`;
  canvas.style.height = `${cssHeight}px`;
  const g = canvas.getContext('2d');
  g.setTransform(scale, 0, 0, scale, 0, 0);
  g.clearRect(0, 0, cssWidth, cssHeight);
  const span = cssWidth - TIMELINE.label - 4;
  const x = (tick) => TIMELINE.label + span * tick / Math.max(1, info.totalTicks);
  // Bars (four beats at the song's first tempo) as lines, numbered every 16.
  const barTicks = info.ticksPerBeat * 4;
  g.font = '10px system-ui, sans-serif';
  for (let bar = 0, t = 0; t < info.totalTicks; ++bar, t += barTicks) {
    g.fillStyle = bar % 16 === 0 ? '#39414f' : '#23272f';
    g.fillRect(Math.floor(x(t)), TIMELINE.top - 2, 1, cssHeight);
    if (bar % 16 === 0) { g.fillStyle = '#9aa0ab'; g.fillText(String(bar + 1), x(t) + 2, 10); }
  }
  const cell = cellTicks(info);
  generators.forEach((m, row) => {
    const y = TIMELINE.top + row * TIMELINE.row;
    g.fillStyle = '#9aa0ab';
    g.fillText(`${m.index} ${m.name}`, 2, y + 9);
    g.fillStyle = '#2e3542';
    const from = Math.max(0, m.startTick), to = Math.min(info.totalTicks, m.endTick + 1);
    if (to > from) g.fillRect(x(from), y + 1, x(to) - x(from), TIMELINE.row - 2);
    const a = state.activity?.[m.index];
    if (!a) return;
    for (let c = 0; c < a.length; ++c) {
      const f = meterFraction(a[c]);
      if (f <= 0) continue;
      g.fillStyle = `rgba(111, 208, 140, ${0.25 + 0.75 * f})`;
      g.fillRect(x(c * cell), y + 1, Math.max(1, x((c + 1) * cell) - x(c * cell)), TIMELINE.row - 2);
    }
  });
  timelineGeometry = { x, top: TIMELINE.top, height: cssHeight };
}
let timelineGeometry = null;
let timelineOverlayTick = -1;

$('timeline').addEventListener('click', (e) => {
  const info = state.info;
  if (!info || !timelineGeometry) return;
  const r = e.target.getBoundingClientRect();
  const span = r.width - TIMELINE.label - 4;
  const tick = Math.round((e.clientX - r.left - TIMELINE.label) / span * info.totalTicks);
  if (tick >= 0 && tick <= info.totalTicks) seek(info.tickFrames[Math.min(tick, info.totalTicks)]);
});

function drawPlayhead(frame) {
  const info = state.info;
  if (!info || !timelineGeometry) return;
  const tick = tickAt(info, frame);
  if (tick === timelineOverlayTick && !state.activityDirty) return;
  state.activityDirty = false;
  timelineOverlayTick = tick;
  drawTimeline();
  const g = $('timeline').getContext('2d');
  g.fillStyle = '#5cc8ff';
  g.fillRect(timelineGeometry.x(tick), 0, 2, timelineGeometry.height);
}

// The spectrogram: the master through an analyser, one column per frame.
const spectrum = { data: null, column: null };
function drawSpectrogram() {
  const a = state.audio?.analyser;
  if (!a || !state.playing) return;
  const canvas = $('spectrogram');
  const scale = window.devicePixelRatio || 1;
  const w = Math.round(canvas.clientWidth * scale), h = Math.round(canvas.clientHeight * scale);
  if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
  const g = canvas.getContext('2d');
  if (!spectrum.data || spectrum.data.length !== a.frequencyBinCount) spectrum.data = new Uint8Array(a.frequencyBinCount);
  a.getByteFrequencyData(spectrum.data);
  const step = Math.max(1, Math.round(2 * scale));
  g.drawImage(canvas, -step, 0);
  if (!spectrum.column || spectrum.column.height !== h) spectrum.column = g.createImageData(step, h);
  const px = spectrum.column.data;
  const nyquist = a.context.sampleRate / 2, lowHz = 30, highHz = Math.min(20000, nyquist);
  for (let y = 0; y < h; ++y) {
    const hz = lowHz * Math.pow(highHz / lowHz, 1 - y / (h - 1));
    const v = spectrum.data[Math.min(spectrum.data.length - 1, Math.round(hz / nyquist * spectrum.data.length))] / 255;
    const r = Math.round(255 * Math.min(1, v * 1.6)), gg = Math.round(255 * Math.max(0, v * 1.6 - 0.5)),
          b = Math.round(255 * Math.min(1, 0.25 + v) * (1 - v * 0.6));
    for (let x = 0; x < step; ++x) {
      const k = (y * step + x) * 4;
      px[k] = r; px[k + 1] = gg; px[k + 2] = b; px[k + 3] = 255;
    }
  }
  g.putImageData(spectrum.column, w - step, 0);
}

function formatTime(frames) {
  const s = frames / SONG_RATE;
  const m = Math.floor(s / 60);
  return `${m}:${(s - m * 60).toFixed(1).padStart(4, '0')}`;
}

function frameLoop() {
  requestAnimationFrame(frameLoop);
  const info = state.info;
  if (!info) return;
  const raw = playedFrame();
  const frame = info.frames > 0 ? raw % info.frames : 0;
  const shown = state.ended ? info.frames : frame;
  if (!state.dragging) {
    $('position').textContent = formatTime(shown);
    $('seek').value = String(shown);
  }
  // Levels of the blocks heard by now.
  let latest = null;
  while (state.levelQueue.length && state.levelQueue[0].endFrame <= raw + 1024) {
    latest = state.levelQueue.shift();
    recordActivity(state.activity, info, latest.endFrame, latest.levels, latest.frames);
    state.activityDirty = true;
  }
  if (state.meters) {
    for (let m = 0; m < state.meters.length; ++m) {
      const level = latest && state.playing ? latest.levels[m] : 0;
      state.meters[m] = Math.max(level, state.meters[m] * METER_RELEASE);
      const meter = graphMeters[m];
      const width = String((104 - 12) * meterFraction(state.meters[m]));
      if (meter && meter.getAttribute('width') !== width) {  // an unchanged meter costs no layout
        meter.setAttribute('width', width);
        meter.classList.toggle('hot', state.meters[m] >= 1);
      }
    }
  }
  drawPlayhead(shown);
  drawSpectrogram();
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
window.addEventListener('resize', () => drawTimeline());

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
  loaded: () => (state.info ? Promise.resolve() : waitFor('loaded')),
  seek,
  play,
  pause,
  async wavDigest() {
    const blob = await downloadWav(false);
    return blob ? { sha256: await sha256(blob), bytes: blob.size } : null;
  },
  // What the worklet played since the stream last restarted.
  captured() {
    const count = new Int32Array(capture.count);
    const n = Atomics.load(count, 0);
    return { frames: n, start: Atomics.load(count, 1), underruns: Atomics.load(control, RING.UNDERRUNS),
             sampleRate: state.audio?.context.sampleRate, data: base64(new Int16Array(capture.samples, 0, n * 2)) };
  },
  // Plays `seconds` from `frame` through the worklet in an offline context,
  // whose rendering waits at every step until the worker has filled the ring:
  // underruns count only the worklet's own faults there.
  async offlineCapture(frame, seconds) {
    await seek(frame);
    const frames = Math.round(seconds * SONG_RATE);
    const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: SONG_RATE });
    const node = await createPlayerNode(context);
    node.connect(context.destination);
    const stepSeconds = 0.25;
    const before = Atomics.load(control, RING.UNDERRUNS);
    const ringFilled = async (need) => {
      for (;;) {
        const avail = (Atomics.load(control, RING.WRITE) - Atomics.load(control, RING.READ)) >>> 0;
        if (avail >= need || Atomics.load(control, RING.END_AT) !== -1) return;
        await new Promise((r) => setTimeout(r, 5));
      }
    };
    for (let t = stepSeconds; t < seconds; t += stepSeconds) {
      context.suspend(t).then(async () => { await ringFilled(Math.ceil(stepSeconds * SONG_RATE) + 256); context.resume(); });
    }
    await ringFilled(Math.ceil(stepSeconds * SONG_RATE) + 256);
    Atomics.store(control, RING.RUNNING, 1);
    const rendered = await context.startRendering();
    Atomics.store(control, RING.RUNNING, 0);
    const result = this.captured();
    result.underruns -= before;
    // The offline output itself, back to 16-bit: the worklet's float samples are exact.
    const l = rendered.getChannelData(0), r = rendered.getChannelData(1);
    const out = new Int16Array(frames * 2);
    for (let i = 0; i < frames; ++i) { out[2 * i] = Math.round(l[i] * 32768); out[2 * i + 1] = Math.round(r[i] * 32768); }
    result.output = base64(out);
    return result;
  },
};
