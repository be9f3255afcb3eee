// The web player's render speed: the built-in song rendered to its 16-bit WAV
// bytes by the command line (native), by the WebAssembly module under Node,
// and by the page's Download WAV worker in headless Chromium. Prints each
// one's processor time and real-time factor (seconds of song per second of
// processor time, which the machine's load changes little), the wall-clock
// time beside it, and checks every result against the pinned SHA-256.
//
//   node bench/web_render.mjs [RUNS] [--song FILE] [--page]
//   (after tools/build-web.sh and npm ci in web/)
//
// --song FILE: that song instead of the built-in one (e.g. the heavy song,
// build/bench/heavy/heavy.img), each result checked against the native one.
// --page: also the player page's Download WAV on one worker and on two
// (wall-clock time, once the page has checkpoints over the whole song).
//
// Chromium's time is that of all its processes during the render: the
// engine's worker, and the blank page and the browser beside it (an upper
// bound for the worker alone).
import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import * as h from '../web/tests/harness.mjs';
import { SongEngine } from '../web/page/song_engine.js';

const require = createRequire(import.meta.url);
const args = process.argv.slice(2);
const songFile = args.includes('--song') ? path.resolve(args[args.indexOf('--song') + 1]) : null;
const runs = Number(args.find((a, i) => /^\d+$/.test(a) && args[i - 1] !== '--song') || 3);
// The SHA-256 every render must give: the pinned one, or the native render's.
let expectedSha = songFile ? null : h.BUILTIN_SHA256;
const CLOCK_TICKS = Number(spawnSync('getconf', ['CLK_TCK']).stdout.toString()) || 100;

// Processor seconds (user + system) of a process, or of its finished children.
function procSeconds(pid, children) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const [u, s] = children ? [fields[13], fields[14]] : [fields[11], fields[12]];
    return (Number(u) + Number(s)) / CLOCK_TICKS;
  } catch { return 0; }
}

// The processes below `root` (itself included).
function processTree(root) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const tree = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of parent) if (!tree.has(pid) && tree.has(ppid)) { tree.add(pid); grew = true; }
  }
  return [...tree];
}
const treeSeconds = (root) => processTree(root).reduce((sum, pid) => sum + procSeconds(pid, false), 0);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
let songSeconds = 0;
function report(name, results) {
  const cpu = median(results.map((r) => r.cpu)), wall = median(results.map((r) => r.wall));
  console.log(`${name.padEnd(22)} cpu ${cpu.toFixed(2).padStart(6)} s  real-time factor ${(songSeconds / cpu).toFixed(1).padStart(5)}` +
              `  (wall ${wall.toFixed(2)} s; median of ${results.length})`);
  return cpu;
}

// --- native: songplayer -render on one thread (the engine's own speed, as
// the module's one engine per worker)
function native() {
  const dir = h.scratch();
  try {
    const out = path.join(dir.dir, 'native.wav');
    const cpu0 = procSeconds(process.pid, true), t0 = performance.now();
    spawnSync(path.join(h.nativeBuild, 'songplayer'),
              [...(songFile ? ['--song', songFile] : []), '-render', '--threads', '1', '-o', out], { stdio: 'ignore' });
    const r = { cpu: procSeconds(process.pid, true) - cpu0, wall: (performance.now() - t0) / 1000 };
    const wav = readFileSync(out);
    expectedSha ??= h.sha256(wav);
    if (h.sha256(wav) !== expectedSha) throw new Error('native: not the expected SHA-256');
    songSeconds = (wav.length - h.WAV_HEADER_BYTES) / h.WAV_FRAME_BYTES / 44100;
    return r;
  } finally { dir.remove(); }
}

// --- WebAssembly under Node
async function node() {
  const createSongEngine = require(path.join(h.engineModule, 'songengine.js'));
  const e = await SongEngine.create(createSongEngine, { wasmBinary: readFileSync(path.join(h.engineModule, 'songengine.wasm')) });
  const error = songFile ? e.load(readFileSync(songFile), path.basename(songFile)) : e.loadBuiltin();
  if (error) throw new Error(error);
  e.setCheckpointBudget(0);  // as the page's Download WAV worker
  e.setMeasuring(false);
  const usage0 = process.cpuUsage(), t0 = performance.now();
  const parts = [e.wavHeader(e.length * h.WAV_FRAME_BYTES)];
  for (let bytes; (bytes = e.render(65536)).length > 0;) parts.push(Buffer.from(bytes));
  const usage = process.cpuUsage(usage0);
  const r = { cpu: (usage.user + usage.system) / 1e6, wall: (performance.now() - t0) / 1000 };
  if (h.sha256(Buffer.concat(parts)) !== expectedSha) throw new Error('node: not the expected SHA-256');
  return r;
}

// The browser process started with profile directory `profile`.
function browserProcess(profile) {
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const args = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0');
      if (args.includes(`--user-data-dir=${profile}`) && !args.some((a) => a.startsWith('--type='))) return Number(name);
    } catch { /* gone */ }
  }
  throw new Error('no Chromium process found');
}

// --- Chromium: the page's Download WAV worker (wav_worker.js) rendering the
// whole song alone, in a blank page of the site's origin (no player beside
// it: nothing else runs in the browser meanwhile).
const BLANK = '/bench-blank.html', SONG = '/bench-song.img';
async function chromiumRuns(count) {
  const server = await h.serve();
  const browser = await h.launch();
  const results = [];
  try {
    const page = await browser.context.newPage();
    await page.route(server.url + BLANK, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>bench</title>' }));
    if (songFile) await page.route(server.url + SONG, (route) => route.fulfill({ body: readFileSync(songFile) }));
    await page.goto(server.url + BLANK);
    const pid = browserProcess(browser.profile);
    for (let i = 0; i < count; ++i) {
      const cpu0 = treeSeconds(pid), t0 = performance.now();
      const digest = await page.evaluate((songUrl) => new Promise(async (resolve) => {
        const song = songUrl ? { bytes: await (await fetch(songUrl)).arrayBuffer(), name: 'song.img' } : { builtin: true };
        const w = new Worker('wav_worker.js', { type: 'module' });
        w.onmessage = async (event) => {
          if (event.data.type === 'progress') return;
          w.terminate();
          const bytes = await event.data.blob.arrayBuffer();
          const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
          resolve([...hash].map((b) => b.toString(16).padStart(2, '0')).join(''));
        };
        w.postMessage({ song, from: 0, to: Number.MAX_SAFE_INTEGER, checkpoint: null, header: true });
      }), songFile ? SONG : null);
      results.push({ cpu: treeSeconds(pid) - cpu0, wall: (performance.now() - t0) / 1000 });
      if (digest !== expectedSha) throw new Error('chromium: not the expected SHA-256');
    }
  } finally {
    await browser.close();
    server.close();
  }
  return results;
}

// --- the player page's Download WAV with `workers` workers (the page takes
// one per core, up to four: navigator.hardwareConcurrency stands in for the
// cores), once its background pass has checkpoints over the whole song.
// Wall-clock time: what the listener waits.
async function pageDownloadRuns(workers, count) {
  const server = await h.serve();
  const browser = await h.launch();
  const results = [];
  try {
    await browser.context.addInitScript((n) => {
      Object.defineProperty(Navigator.prototype, 'hardwareConcurrency', { get: () => n });
    }, workers);
    const { page } = await h.openPage(browser.context, server.url);
    await page.waitForFunction(() => {
      const c = window.songplayerPage.coverage();
      return c && c.covered >= c.length;
    }, null, { timeout: 0, polling: 500 });
    for (let i = 0; i < count; ++i) {
      const t0 = performance.now();
      const digest = await page.evaluate(() => window.songplayerPage.wavDigest());
      const stretches = await page.evaluate(() => window.songplayerPage.state.lastWavStretches.length);
      results.push({ cpu: 0, wall: (performance.now() - t0) / 1000, stretches });
      if (digest.sha256 !== h.BUILTIN_SHA256) throw new Error('page download: not the pinned SHA-256');
    }
  } finally {
    await browser.close();
    server.close();
  }
  return results;
}

const nativeResults = [], nodeResults = [];
for (let i = 0; i < runs; ++i) nativeResults.push(native());
console.log(`${songFile ? path.basename(songFile) : 'The built-in song'} (${songSeconds.toFixed(1)} s) to 16-bit WAV bytes`);
const n = report('native (songplayer)', nativeResults);
for (let i = 0; i < runs; ++i) nodeResults.push(await node());
const w = report('WebAssembly, Node', nodeResults);
const c = report('WebAssembly, Chromium', await chromiumRuns(runs));
console.log(`WebAssembly takes ${(w / n).toFixed(2)}x the native processor time under Node, ${(c / n).toFixed(2)}x in ` +
            `Chromium; load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
if (process.argv.includes('--page')) {
  for (const workers of [1, 2]) {
    const results = await pageDownloadRuns(workers, runs);
    console.log(`page Download WAV, ${workers} worker(s): wall ${median(results.map((r) => r.wall)).toFixed(2)} s ` +
                `(${results[0].stretches} stretch(es); median of ${results.length})`);
  }
  console.log(`load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
}
