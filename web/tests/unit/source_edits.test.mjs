// The studio's edits written back into a song source's text: the outline of
// the layout, grid cells, params and automation points, each the smallest
// readable change.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { outlineSource, patternAtLine, patternAtTick } from '../../page/studio/source_outline.js';
import { setGridCell, setParam, setAutomationPoint, patternTable } from '../../page/studio/source_edits.js';

const SOURCE = `# a test song
song:
  beatsPerMinute: 120
  ticksPerBeat: 4
  length: 64

machines:
  - name: drums
    type: DrumSynth
    params:
      toneBaseFrequency: 54Hz     # the kick
      noiseDecayTime: 40ms
    patterns:
      beat:
        step: 2
        length: 8
        grid: |
          toneTrigger  mixedTrigger  noiseTrigger
          230          .             90            # beat 1
          .            .             60
    arrange:
      - {at: 0, pattern: beat, times: 4}
  - name: bass
    type: PolySynth
    patterns:
      line: |
        note
        A-2
        ---
        off
    arrange:
      - {at: 16, play: [line, line]}
    automation:
      filterCutoff: {0: 40, 32: 90}
  - name: room
    type: Reverb
    params: {dry: 254, wet: 30}

connections:
  - drums -> master
`;

// The text with line `n` (0-based) replaced: the expected results below.
const withLine = (text, n, line) => { const l = text.split('\n'); l[n] = line; return l.join('\n'); };
const withInserted = (text, n, added) => { const l = text.split('\n'); l.splice(n, 0, ...added); return l.join('\n'); };

test('the outline finds machines, patterns with their grids, and placements in ticks', () => {
  const o = outlineSource(SOURCE);
  assert.deepEqual(o.song, { beatsPerMinute: 120, ticksPerBeat: 4, length: 64 });
  assert.deepEqual(o.machines.map((m) => [m.name, m.type]), [['drums', 'DrumSynth'], ['bass', 'PolySynth'], ['room', 'Reverb']]);
  const [beat] = o.machines[0].patterns;
  assert.deepEqual([beat.name, beat.step, beat.length, beat.ticksPerRow, beat.header.line, beat.rows.length], ['beat', 2, 8, 2, 17, 2]);
  const table = patternTable(beat);
  assert.deepEqual(table.columns, ['toneTrigger', 'mixedTrigger', 'noiseTrigger']);
  assert.equal(table.rows.length, 8);
  assert.deepEqual(table.rows[0], ['230', '.', '90']);
  assert.deepEqual(table.rows[7], ['.', '.', '.']);
  const [line] = o.machines[1].patterns;
  assert.deepEqual([line.name, line.length, line.ticksPerRow], ['line', 3, 1]);
  assert.equal(patternAtLine(o, 18).pattern.name, 'beat');
  assert.equal(patternAtLine(o, 27).pattern.name, 'line');
  assert.equal(patternAtLine(o, 5), null);
  // drums: beat (16 ticks) at 0, 16, 32, 48; bass: line (3 ticks) at 16 and 19.
  assert.deepEqual((({ start, row }) => ({ start, row }))(patternAtTick(o, 'drums', 37)), { start: 32, row: 2 });
  assert.deepEqual((({ start, row }) => ({ start, row }))(patternAtTick(o, 'bass', 20)), { start: 19, row: 1 });
  assert.equal(patternAtTick(o, 'bass', 22), null);
});

test('a grid cell is written in place, its row laid out again only when it must, rows added to reach it', () => {
  const cases = [
    // [row, column, value, expected text]
    [1, 'mixedTrigger', '180', withLine(SOURCE, 19, '          .            180           60')],
    [0, 'toneTrigger', '.', withLine(SOURCE, 18, '          .            .             90            # beat 1')],
    [0, 'noiseTrigger', '100', withLine(SOURCE, 18, '          230          .             100           # beat 1')],
    [1, 'toneTrigger', '0x1234567890abcd', withLine(SOURCE, 19, '          0x1234567890abcd .         60')],
    [3, 'noiseTrigger', '70', withInserted(SOURCE, 20, ['          .            .             .',
                                                        '          .            .             70'])],
  ];
  for (const [row, column, value, expected] of cases) {
    const r = setGridCell(SOURCE, 'drums', 'beat', row, column, value);
    assert.equal(r.text, expected, `${column} row ${row} = ${value}`);
    assert.equal(r.text, SOURCE.slice(0, r.change.from) + r.change.insert + SOURCE.slice(r.change.to));
  }
  assert.equal(setGridCell(SOURCE, 'bass', 'line', 1, 'note', 'C-3').text, withLine(SOURCE, 28, '        C-3'));
  assert.match(setGridCell(SOURCE, 'drums', 'beat', 8, 'toneTrigger', '1').error, /8 rows/);
  assert.match(setGridCell(SOURCE, 'drums', 'beat', 0, 'note', '1').error, /no column 'note'/);
  assert.match(setGridCell(SOURCE, 'nobody', 'beat', 0, 'note', '1').error, /no machine 'nobody'/);
});

test('a parameter goes into params: replaced with its comment kept, added in block or flow style, or a new block', () => {
  assert.equal(setParam(SOURCE, 'drums', 'toneBaseFrequency', '60Hz').text,
               withLine(SOURCE, 10, '      toneBaseFrequency: 60Hz     # the kick'));
  assert.equal(setParam(SOURCE, 'drums', 'mixedDecayTime', '180ms').text,
               withInserted(SOURCE, 12, ['      mixedDecayTime: 180ms']));
  assert.equal(setParam(SOURCE, 'room', 'wet', '40').text, withLine(SOURCE, 36, '    params: {dry: 254, wet: 40}'));
  assert.equal(setParam(SOURCE, 'room', 'feedback', '120').text,
               withLine(SOURCE, 36, '    params: {dry: 254, wet: 30, feedback: 120}'));
  assert.equal(setParam(SOURCE, 'bass', 'filterCutoff', '800Hz').text,
               withInserted(SOURCE, 24, ['    params:', '      filterCutoff: 800Hz']));
});

test('an automation point goes into the parameter\'s mapping in tick order, or a new entry or block', () => {
  assert.equal(setAutomationPoint(SOURCE, 'bass', 'filterCutoff', 16, 60).text,
               withLine(SOURCE, 33, '      filterCutoff: {0: 40, 16: 60, 32: 90}'));
  assert.equal(setAutomationPoint(SOURCE, 'bass', 'filterCutoff', 32, 100).text,
               withLine(SOURCE, 33, '      filterCutoff: {0: 40, 32: 100}'));
  assert.equal(setAutomationPoint(SOURCE, 'bass', 'filterCutoff', 48, 120).text,
               withLine(SOURCE, 33, '      filterCutoff: {0: 40, 32: 90, 48: 120}'));
  assert.equal(setAutomationPoint(SOURCE, 'bass', 'lfoRate', 8, 3).text,
               withInserted(SOURCE, 34, ['      lfoRate: {8: 3}']));
  assert.equal(setAutomationPoint(SOURCE, 'room', 'wet', 32, 80).text,
               withInserted(SOURCE, 37, ['    automation:', '      wet: {32: 80}']));
});

test('an arrangement click maps to the pattern placed there: places in bars and beats, lengths in bars', () => {
  const source = `song:
  ticksPerBeat: 4
machines:
  - name: lead
    type: PolySynth
    patterns:
      a:
        step: 2
        length: 1 bar
        grid: |
          note
          C-4
      b: |
        note
        D-4
        E-4
    arrange:
      - {at: 3:1, pattern: a, times: 2}
      - {at: 5:2+1, play: [b, a]}
`;
  const o = outlineSource(source);
  // a: 8 rows of 2 ticks; placed at 32 and 48, then b at 69 (bar 5, beat 2, one tick on), a at 71.
  const cases = [[31, null], [32, 'a 32 0'], [47, 'a 32 7'], [48, 'a 48 0'], [64, null], [68, null],
                 [69, 'b 69 0'], [70, 'b 69 1'], [71, 'a 71 0'], [86, 'a 71 7'], [87, null]];
  for (const [tick, want] of cases) {
    const found = patternAtTick(o, 'lead', tick);
    assert.equal(found && `${found.pattern.name} ${found.start} ${found.row}`, want, `tick ${tick}`);
  }
  assert.equal(patternAtTick(o, 'bass', 32), null, 'no such machine');
});
