// The studio's own logic under Node: the transport readout, where a
// compiler message is marked, the tracker keys, what an opened set of files
// is, and the zip writer (read back by Python's zipfile).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { barBeat, tempoAt } from '../../page/studio/transport_text.js';
import { messageSpan, compileStatus } from '../../page/studio/messages.js';
import { noteForKey } from '../../page/studio/step_grid.js';
import { classifyOpened } from '../../page/studio/opened_files.js';
import { crc32, zipFiles } from '../../page/studio/zip_writer.js';

test('the transport shows bar:beat from 1 and the tempo from each tick\'s length', () => {
  const cases = [[0, 4, '1:1'], [3, 4, '1:1'], [4, 4, '1:2'], [15, 4, '1:4'], [16, 4, '2:1'], [-5, 4, '1:1'],
                 [95, 6, '4:4'], [96, 6, '5:1'], [7, 0, '2:4']];
  for (const [tick, perBeat, text] of cases) assert.equal(barBeat(tick, perBeat), text, `tick ${tick}, ${perBeat} a beat`);
  // 120 BPM at 4 ticks a beat: 5512 frames a tick; then 5000 (132.3 BPM); the last tick asked past the end.
  const info = { tickFrames: [0, 5512, 11024, 16024, 21024], totalTicks: 4, ticksPerBeat: 4, beatsPerMinute: 120 };
  assert.deepEqual([0, 1, 2, 3, 9, -1].map((t) => tempoAt(info, t)), [120, 120, 132, 132, 132, 120]);
});

test('a message is marked on the word it quotes, else on its line\'s text', () => {
  const cases = [
    ['    volume: 3x  # loud', "unknown value '3x' for volume", 12, 14],
    ['  - {machine: bass, at: 2}', "no machine 'bass'", 14, 18],
    ['  bassline: x', "no machine 'bass'", 2, 13],   // 'bass' only inside a word: the line
    ['', 'a message', 0, 0],
  ];
  for (const [line, message, from, to] of cases) assert.deepEqual(messageSpan(line, message), { from, to }, line);
  const result = (errors, warnings) => ({ ok: errors === 0, errors: Array(errors), warnings: Array(warnings), notes: [] });
  assert.equal(compileStatus(result(0, 0)), 'compiled');
  assert.equal(compileStatus(result(0, 1)), 'compiled, 1 warning');
  assert.equal(compileStatus(result(2, 0)), '2 errors: the last version that compiled plays on');
});

test('tracker keys: z s x … the lower octave, q 2 w … the one above, other keys nothing', () => {
  const cases = [['z', 4, 'C-4'], ['s', 4, 'C#4'], ['x', 4, 'D-4'], ['m', 4, 'B-4'], ['Z', 4, 'C-4'],
                 ['q', 4, 'C-5'], ['2', 3, 'C#4'], ['u', 0, 'B-1'], ['a', 4, null], ['1', 4, null]];
  for (const [key, octave, note] of cases) assert.equal(noteForKey(key, octave), note, `${key} at octave ${octave}`);
});

test('opened files: a source with the files of its folder, one image alone, or an error', () => {
  const f = (name) => ({ name, bytes: new Uint8Array([name.length]) });
  const folder = classifyOpened([f('songs/x/kick.wav'), f('songs/x/sub/song.yaml'), f('songs/x/song.yaml'),
                                 f('songs/x/waves/v.wav'), f('other/y.wav')]);
  assert.equal(folder.source.name, 'song.yaml');
  assert.deepEqual(folder.files.map((x) => x.name), ['kick.wav', 'waves/v.wav']);
  assert.deepEqual(classifyOpened([f('a.img')]), { image: { name: 'a.img', bytes: new Uint8Array([5]) } });
  assert.match(classifyOpened([f('a.img'), f('b.img')]).error, /one song image/);
  assert.match(classifyOpened([f('a.wav')]).error, /no song source/);
});

test('the zip writer: CRC-32 check value, and an archive Python\'s zipfile reads back whole', () => {
  assert.equal(crc32(new TextEncoder().encode('123456789')), 0xcbf43926);
  const wave = new Uint8Array(70000).map((_, i) => (i * 7) & 255);
  const zip = zipFiles([{ name: 'song.yaml', bytes: new TextEncoder().encode('song:\n  title: ä\n') },
                        { name: 'waves/kick.wav', bytes: wave }], new Date(2026, 11, 13, 21, 30, 10));
  const read = spawnSync('/usr/bin/python3', ['-c', `
import sys, zipfile, io, hashlib
z = zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read()))
assert z.testzip() is None
for i in z.infolist():
    print(i.filename, i.file_size, i.date_time, hashlib.sha256(z.read(i)).hexdigest()[:12])
`], { input: Buffer.from(zip) });
  assert.equal(read.status, 0, read.stderr.toString());
  const sha = (bytes) => createHash('sha256').update(bytes).digest('hex').slice(0, 12);
  assert.deepEqual(read.stdout.toString().trim().split('\n'), [
    `song.yaml 18 (2026, 12, 13, 21, 30, 10) ${sha(new TextEncoder().encode('song:\n  title: ä\n'))}`,
    `waves/kick.wav 70000 (2026, 12, 13, 21, 30, 10) ${sha(wave)}`,
  ]);
});
