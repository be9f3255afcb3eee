// The studio's compiler in WebAssembly, under Node, against the native songc:
// the test sources and the built-in song's compile to the same song file
// bytes with the same warnings and notes; broken sources give the same
// errors at the same lines; random images (made by the tests' generator)
// dump to the same source and wave files, and those compile back to the
// image in both.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import * as h from './harness.mjs';
import { SongCompiler } from '../page/studio/song_compiler.js';

const require = createRequire(import.meta.url);
const songc = path.join(h.nativeBuild, 'songc');
let compiler;

before(async () => {
  const createSongCompiler = require(path.join(h.dist, 'songcompiler.js'));
  compiler = await SongCompiler.create(createSongCompiler,
                                       { wasmBinary: readFileSync(path.join(h.dist, 'songcompiler.wasm')) });
});

// What `songc build NAME -o OUT` does in `dir`: {status, stderr, file}.
function nativeBuild(dir, name, out) {
  const r = spawnSync(songc, ['build', name, '-o', out], { cwd: dir });
  return { status: r.status, stderr: r.stderr.toString(), file: r.status === 0 ? readFileSync(out) : null };
}

// songc's standard error for a compile: the notes, then the warnings (or the errors).
const messagesText = (result) =>
  [...result.notes, ...result.warnings, ...result.errors].map((m) => m.text + '\n').join('');

// The wave files beside a source, as the page gets them when they are dropped with it.
const wavesIn = (dir) => readdirSync(dir).filter((f) => f.endsWith('.wav'))
  .map((name) => ({ name, bytes: readFileSync(path.join(dir, name)) }));

test('the test sources and the built-in song compile to songc\'s bytes, warnings and notes', (t) => {
  const work = h.scratch();
  t.after(work.remove);
  const sources = [
    ...readdirSync(path.join(h.root, 'tests/fixtures/songc')).filter((f) => f.endsWith('.yaml'))
      .map((f) => path.join(h.root, 'tests/fixtures/songc', f)),
    path.join(h.root, 'song/builtin.yaml'),
  ];
  for (const source of sources) {
    const dir = path.dirname(source);
    const name = path.basename(source);
    const native = nativeBuild(dir, name, path.join(work.dir, 'native.img'));
    assert.equal(native.status, 0, native.stderr);
    compiler.setFiles(wavesIn(dir));
    const page = compiler.compile(readFileSync(source, 'utf8'), name);
    assert.ok(page.ok, `${name}: ${messagesText(page)}`);
    assert.ok(Buffer.from(page.file).equals(native.file), `${name}: the same song file`);
    assert.equal(messagesText(page), native.stderr, `${name}: the same messages`);
  }
});

// Broken sources: each a change to a small valid source; the page's errors
// are songc's, line for line.
const BASE = `song:
  beatsPerMinute: 120
  ticksPerBeat: 4
  length: 16
machines:
  - name: bass
    type: PolySynth
    params: {osc1Wave: saw, osc1Level: 200, ampSustain: 254}
    patterns:
      riff: |
        note
        C-3
        off
    arrange:
      - {at: 0, pattern: riff, times: 2}
connections:
  - bass -> master
`;
const BROKEN = [
  ['a YAML syntax error', BASE.replace('  length: 16', '  length: [16')],
  ['an unknown key with a suggestion', BASE.replace('    params:', '    parms:')],
  ['a value out of range and a bad note', BASE.replace('osc1Level: 200', 'osc1Level: 300').replace('C-3', 'H-3')],
  ['an unknown machine in a connection', BASE.replace('bass -> master', 'bas -> master')],
  ['a missing wave file', BASE.replace('type: PolySynth', 'type: Sampler\n    waves: [nothere.wav]')
    .replace('params: {osc1Wave: saw, osc1Level: 200, ampSustain: 254}', 'params: {}')],
  ['a pattern placed past the end', BASE.replace('times: 2', 'times: 9')],
];

test('broken sources give songc\'s errors at songc\'s lines', (t) => {
  const work = h.scratch();
  t.after(work.remove);
  compiler.setFiles([]);
  for (const [what, text] of BROKEN) {
    writeFileSync(path.join(work.dir, 'song.yaml'), text);
    const native = nativeBuild(work.dir, 'song.yaml', path.join(work.dir, 'song.img'));
    const page = compiler.compile(text, 'song.yaml');
    assert.equal(native.status, 1, what);
    assert.equal(page.ok, false, what);
    assert.ok(page.errors.every((e) => e.line >= 0), what);
    if (what === 'a missing wave file') {
      // The page looks among the files opened with the source, the command line in the directory.
      assert.deepEqual(page.errors.map((e) => e.line), [8]);
      assert.match(page.errors[0].text, /^song\.yaml:8: cannot read wave file 'nothere\.wav': not among the files opened/);
      assert.match(native.stderr, /^song\.yaml:8: wave file 'nothere\.wav' does not exist/);
      continue;
    }
    assert.equal(messagesText(page), native.stderr, what);
  }
});

test('random images dump to songc dump\'s source and waves, which compile back to the image in both', (t) => {
  const work = h.scratch();
  t.after(work.remove);
  const count = 40;
  execFileSync(path.join(h.nativeBuild, 'tests/random_images'), ['20251213', String(count), work.dir]);
  for (let i = 0; i < count; ++i) {
    const name = `random-${i}.img`;
    const file = readFileSync(path.join(work.dir, name));
    const out = path.join(work.dir, `dump-${i}`);
    mkdirSync(out);
    execFileSync(songc, ['dump', path.join(work.dir, name), '-o', out], { stdio: 'pipe' });
    const nativeSource = readFileSync(path.join(out, `random-${i}.yaml`), 'utf8');
    const dumped = compiler.dump(file, name);
    assert.equal(dumped.error, undefined);
    assert.equal(dumped.source, nativeSource, `${name}: the same source`);
    for (const f of dumped.files) assert.ok(Buffer.from(f.bytes).equals(readFileSync(path.join(out, f.name))), f.name);
    assert.equal(dumped.files.length, readdirSync(out).length - 1, `${name}: the same wave files`);
    compiler.setFiles(dumped.files);
    const page = compiler.compile(dumped.source, `random-${i}.yaml`);
    const native = nativeBuild(out, `random-${i}.yaml`, path.join(work.dir, 'back.img'));
    assert.equal(native.status, 0, native.stderr);
    assert.ok(page.ok, messagesText(page));
    assert.equal(messagesText(page), native.stderr, `${name}: the same warnings`);
    assert.ok(Buffer.from(page.file).equals(native.file), `${name}: the same song file`);
    // The image it was dumped from: what songc builds without the machine names.
    const bare = spawnSync(songc, ['build', `random-${i}.yaml`, '--no-names', '-o', path.join(work.dir, 'bare.img')], { cwd: out });
    assert.equal(bare.status, 0, bare.stderr.toString());
    assert.ok(readFileSync(path.join(work.dir, 'bare.img')).equals(file), `${name}: the image it was dumped from`);
  }
  // A file that is no song: the command line's message.
  assert.match(compiler.dump(new Uint8Array([1, 2, 3]), 'junk.img').error, /^junk\.img: not a valid song image: /);
});
