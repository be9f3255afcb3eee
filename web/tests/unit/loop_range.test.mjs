// Looping bars: a drag over the bar ruler gives the bars under its ends, the
// bars give their song frames, and the stream's frames map back to the song
// across the jumps back to the loop's start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dragBars, songBars, barFrames, StreamMap } from '../../page/loop_range.js';

test('a drag over the ruler covers the bars under both ends, in either direction, within the song', () => {
  // The built-in song: 32 ticks a bar, 7616 ticks (238 bars).
  assert.equal(songBars(7616, 32), 238);
  assert.equal(songBars(65, 32), 3, 'a short last bar counts');
  const cases = [
    [100, 300, { first: 4, last: 10 }],   // bar 4 (ticks 96..127) to bar 10 (288..319)
    [300, 100, { first: 4, last: 10 }],   // dragged leftwards
    [96, 127, { first: 4, last: 4 }],     // within one bar
    [127, 128, { first: 4, last: 5 }],    // across one bar line
    [-5, 40, { first: 1, last: 2 }],      // from left of the first bar
    [7600, 9000, { first: 238, last: 238 }],
  ];
  for (const [from, to, bars] of cases) assert.deepEqual(dragBars(from, to, 32, 238), bars, `${from} -> ${to}`);
});

test('bars span the frames from their first tick to the tick after them, a short last bar to the song\'s end', () => {
  // Two ticks a bar; ticks of 10 frames, then of 5 (a tempo change at tick 2).
  const tickFrames = [0, 10, 20, 25, 30, 35];
  assert.deepEqual(barFrames({ first: 1, last: 1 }, 2, tickFrames), { start: 0, end: 20 });
  assert.deepEqual(barFrames({ first: 2, last: 3 }, 2, tickFrames), { start: 20, end: 35 });
  assert.deepEqual(barFrames({ first: 3, last: 3 }, 2, tickFrames), { start: 30, end: 35 });
});

test('the stream\'s frames map to song frames across the jumps back to the loop\'s start', () => {
  const map = new StreamMap();
  map.reset(1000);                  // a seek to song frame 1000
  assert.equal(map.songFrame(1500), 1500);
  map.jump(3000, 1000);             // at stream frame 3000 the loop goes back to 1000
  map.jump(5000, 1000);
  const cases = [[2999, 2999], [3000, 1000], [4000, 2000], [4999, 2999], [5000, 1000], [5001, 1001]];
  for (const [stream, song] of cases) assert.equal(map.songFrame(stream), song, `stream frame ${stream}`);
  map.reset(0);
  assert.equal(map.songFrame(5000), 5000, 'a new stream forgets the jumps');
});
