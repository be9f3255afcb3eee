// The engine compiled to WebAssembly, under Node: the same bytes as the
// native command line (the built-in song against its pinned SHA-256, a short
// song of every machine type frame for frame, also after seeks, through
// checkpoints filled in slices and moved between engines as bytes), and the
// command line's message for a bad file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, readFileSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';
import * as h from './harness.mjs';
import { SongEngine } from '../page/song_engine.js';

const require = createRequire(import.meta.url);

async function engine() {
  const createSongEngine = require(path.join(h.engineModule, 'songengine.js'));
  return SongEngine.create(createSongEngine, { wasmBinary: readFileSync(path.join(h.engineModule, 'songengine.wasm')) });
}

// The whole WAV file of the loaded song, rendered in requests of `chunk` frames.
function wavOf(e, chunk) {
  const parts = [e.wavHeader(e.length * h.WAV_FRAME_BYTES)];
  for (let bytes; (bytes = e.render(chunk)).length > 0;) parts.push(Buffer.from(bytes));
  return Buffer.concat(parts);
}

test('the built-in song renders to the pinned SHA-256', async () => {
  const e = await engine();
  assert.equal(e.loadBuiltin(), null);
  assert.equal(h.sha256(wavOf(e, 65536)), h.BUILTIN_SHA256);
});

test('a song of every machine type: the native bytes, in any request size and after seeks', async (t) => {
  const dir = h.scratch();
  t.after(dir.remove);
  const file = h.shortSongFile(dir.dir);
  const songPath = path.join(dir.dir, 'features.img');
  const native = h.nativeWav(dir.dir, songPath);
  const e = await engine();
  assert.equal(e.load(file, 'features.img'), null);
  assert.equal(e.length, (native.length - h.WAV_HEADER_BYTES) / h.WAV_FRAME_BYTES);
  for (const chunk of [1, 127, 4410, 1 << 20]) {
    e.seek(0);
    assert.ok(wavOf(e, chunk).equals(native), `requests of ${chunk} frames`);
  }
  // Forward from the start, back again, to the last frame, and to the end.
  const frames = (n, count) => native.subarray(h.WAV_HEADER_BYTES + n * 4, h.WAV_HEADER_BYTES + (n + count) * 4);
  for (const target of [100000, 3, 250001, e.length - 1]) {
    assert.equal(e.seek(target), target);
    const got = Buffer.from(e.render(1000));
    assert.ok(got.equals(frames(target, Math.min(1000, e.length - target))), `seek to ${target}`);
  }
  assert.equal(e.seek(e.length), e.length);
  assert.equal(e.render(10).length, 0);
});

test('seeks through checkpoints, filled in slices and moved between engines as bytes: the native bytes', async (t) => {
  const dir = h.scratch();
  t.after(dir.remove);
  const file = h.shortSongFile(dir.dir);
  const native = h.nativeWav(dir.dir, path.join(dir.dir, 'features.img'));
  const frames = (n, count) => native.subarray(h.WAV_HEADER_BYTES + n * 4, h.WAV_HEADER_BYTES + (n + count) * 4);
  const e = await engine();
  assert.equal(e.load(file, 'features.img'), null);
  assert.equal(e.checkpointCount, 1, 'the start');
  // Playing a little, then the background pass in slices of a second: the
  // position stays, coverage grows to the end.
  assert.ok(Buffer.from(e.render(30000)).equals(frames(0, 30000)));
  let covered = e.checkpointCoverage;
  let slices = 0;
  while (covered < e.length) {
    const now = e.fillCheckpoints(44100);
    assert.ok(now > covered, `slice ${slices} moves on`);
    covered = now;
    slices += 1;
  }
  assert.ok(slices >= 5, `${slices} slices`);
  assert.equal(e.position, 30000);
  assert.ok(Buffer.from(e.render(5000)).equals(frames(30000, 5000)), 'playback goes on where it was');
  assert.ok(e.checkpointCount >= 3 && e.checkpointBytes > 0);
  for (const target of [e.length - 2000, 1234, e.checkpointFrame(1), e.checkpointFrame(1) - 1, 200000]) {
    assert.equal(e.seek(target), target);
    assert.ok(Buffer.from(e.render(2000)).equals(frames(target, 2000)), `seek to ${target}`);
  }
  // A second engine takes the checkpoints as bytes and seeks from them.
  const other = await engine();
  assert.equal(other.load(file, 'features.img'), null);
  for (let i = 1; i < e.checkpointCount; i += 1) assert.equal(other.importCheckpoint(e.exportCheckpoint(i)), null);
  assert.equal(other.checkpointCount, e.checkpointCount);
  const last = e.checkpointFrame(e.checkpointCount - 1);
  assert.equal(other.seek(last + 99), last + 99);
  assert.ok(Buffer.from(other.render(3000)).equals(frames(last + 99, 3000)), 'from an imported checkpoint');
  // Bytes that are no checkpoint of this song are refused with a message.
  const damaged = e.exportCheckpoint(1);
  damaged[damaged.length - 1] ^= 1;
  assert.match(other.importCheckpoint(damaged), /^error: checkpoint: a damaged engine snapshot/);
  const builtin = await engine();
  assert.equal(builtin.loadBuiltin(), null);
  assert.match(builtin.importCheckpoint(e.exportCheckpoint(1)), /^error: checkpoint: the snapshot is of another song/);
});

// The page's path for the studio's edits: the features song with its note at
// tick 40 changed keeps the checkpoints at ticks 0 and 25 (frame 137800) and
// the coverage up to tick 40 (frame 218720: 32 ticks of 5512 frames at 120
// beats per minute, 8 of 5292 at 125); a seek 5000 frames past it runs from
// tick 25's checkpoint and plays the edited song's native bytes.
test('an edit keeps the checkpoints before the first tick it changes', async (t) => {
  const dir = h.scratch();
  t.after(dir.remove);
  const fixtures = path.join(h.root, 'tests/fixtures/songc');
  for (const wave of ['click.wav', 'tone_gsm.wav']) copyFileSync(path.join(fixtures, wave), path.join(dir.dir, wave));
  const source = readFileSync(path.join(fixtures, 'features.yaml'), 'utf8');
  assert.ok(source.includes('note.1: {40: D-5'));
  writeFileSync(path.join(dir.dir, 'edited.yaml'), source.replace('note.1: {40: D-5', 'note.1: {40: E-5'));
  execFileSync(path.join(h.nativeBuild, 'songc'), ['build', 'edited.yaml', '-o', 'edited.img'], { cwd: dir.dir, stdio: 'pipe' });
  const editedPath = path.join(dir.dir, 'edited.img');
  const native = h.nativeWav(dir.dir, editedPath);

  const e = await engine();
  assert.equal(e.load(h.shortSongFile(dir.dir), 'features.img'), null);
  while (e.fillCheckpoints(44100) < e.length);
  assert.equal(e.checkpointCount, 3);
  assert.equal(e.loadVersion(readFileSync(editedPath), 'edited.img'), null);
  assert.equal(e.checkpointCoverage, 218720);
  assert.deepEqual(e.checkpointFrames(), [0, 137800]);
  assert.equal(e.seek(223720), 223720);
  assert.equal(e.seekRunFrames, 223720 - 137800);
  const want = native.subarray(h.WAV_HEADER_BYTES + 223720 * 4, h.WAV_HEADER_BYTES + (223720 + 3000) * 4);
  assert.ok(Buffer.from(e.render(3000)).equals(want), 'the edited song\'s frames');
  // A version that does not load leaves the one before, checkpoints and all.
  assert.match(e.loadVersion(new Uint8Array([1, 2, 3]), 'broken.img'), /^error: broken\.img: /);
  assert.deepEqual(e.checkpointFrames(), [0, 137800]);
});

test('a bad file gets the command line message and keeps the song loaded before', async (t) => {
  const dir = h.scratch();
  t.after(dir.remove);
  const e = await engine();
  assert.equal(e.loadBuiltin(), null);
  const builtinLength = e.length;
  const bad = Buffer.from(h.shortSongFile(dir.dir));
  bad.writeUInt32LE(bad.length, bad.length - 4);  // the stored length counts 4 bytes too many
  const badPath = path.join(dir.dir, 'bad.img');
  writeFileSync(badPath, bad);
  const message = e.load(bad, badPath);
  assert.equal(message, h.nativeError(dir.dir, badPath));
  assert.match(message, /^error: /);
  assert.equal(e.length, builtinLength);
});

test('the parameter table: every machine type, its row layout and its parameters', async () => {
  const e = await engine();
  const table = e.paramTable;
  const byName = Object.fromEntries(table.map((t) => [t.typeName, t]));
  // The row layouts of the image format: global bytes and one track's bytes.
  const layouts = { Master: [3, 0], DrumSynth: [14, 3], Clipper: [2, 0], StereoFilter: [3, 0], StereoDelay: [10, 0],
                    RatioShaper: [3, 0], Chorus: [3, 0], FilterChain: [9, 0], Foldback: [3, 0], Reverb: [5, 0],
                    Sampler: [0, 5], PolySynth: [29, 1] };
  assert.deepEqual(Object.keys(byName).sort(), Object.keys(layouts).sort());
  for (const [name, [global, track]] of Object.entries(layouts)) {
    const t = byName[name];
    assert.deepEqual([t.globalBytes, t.trackBytes], [global, track], name);
    assert.equal(t.params.length, global + track, name);
    t.params.forEach((p, i) => assert.equal(p.byte, i, `${name}.${p.name}`));
  }
  const poly = Object.fromEntries(byName.PolySynth.params.map((p) => [p.name, p]));
  assert.deepEqual(poly.osc1Wave.values, ['silence', 'sine', 'saw', 'square', 'noise', 'triangle']);
  assert.equal(poly.lfoRate.unit, 'Hz');
  assert.equal(poly.note.kind, 'note');
  assert.equal(poly.note.empty, 0);
  assert.equal(poly.filterCutoff.empty, 255);
  assert.equal(byName.PolySynth.tracksRepeat, true);
  assert.equal(byName.DrumSynth.tracksRepeat, false);
  assert.equal(byName.Reverb.params.find((p) => p.name === 'wet').atZero, 'mutes the reverb');
});

test('the machines go by the names their song file carries, or by type', async (t) => {
  const dir = h.scratch();
  t.after(dir.remove);
  const e = await engine();
  assert.equal(e.load(h.shortSongFile(dir.dir), 'features.img'), null);
  const machines = e.info.machines.map((m) => [m.name, m.typeName]);
  assert.deepEqual(machines.slice(0, 3), [['master', 'Master'], ['kit', 'DrumSynth'], ['lead', 'PolySynth']]);
  assert.match(e.info.description, /kit -> hall/);
  assert.equal(e.loadBuiltin(), null);
  assert.deepEqual([e.info.machines[1].name, e.info.machines[1].typeName], ['drums', 'DrumSynth']);
});
