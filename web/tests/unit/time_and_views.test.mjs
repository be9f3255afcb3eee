// The page's own arithmetic, as plain ES modules under Node: time formats,
// meter scales, zoom and pan, the spectrogram's axes, the arrangement's ticks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatTime, formatSeconds } from '../../page/time_format.js';
import { meterFraction, OutputMeter, volumeGain, volumeText } from '../../page/meters.js';
import { fitTransform, zoomAt, panBy, fittingHeight, clampTransform } from '../../page/view_transform.js';
import { hzAtRow, rowOfHz, frequencyMarks, timeMarks } from '../../page/spectrogram_axes.js';
import { tickAt, barLabelEvery } from '../../page/timeline_view.js';
import { wavStretches } from '../../page/wav_plan.js';

test('times show m:ss.t to the nearest tenth, rounded before the minutes are taken', () => {
  const cases = [
    [0, '0:00.0'], [-300, '0:00.0'], [2204, '0:00.0'], [2205, '0:00.1'],
    [2643794, '0:59.9'], [2643795, '1:00.0'],  // 59.95 s: the tenths round up
    [2644236, '1:00.0'],   // 59.96 s (was "0:60.0")
    [2646000, '1:00.0'], [2648204, '1:00.0'], [2648205, '1:00.1'],
    [10505728, '3:58.2'],  // the built-in song's length (238.225 s)
    [158758236 + 1, '60:00.0'],
  ];
  for (const [frames, text] of cases) assert.equal(formatTime(frames), text, `${frames} frames`);
  assert.deepEqual([0, 59.6, 60, 125].map(formatSeconds), ['0:00', '1:00', '1:00', '2:05']);
});

test('meters: the dB scale from -60 to 0 dB, the output meter\'s clips until cleared, the volume in dB', () => {
  const cases = [[0, 0], [-1, 0], [0.001, 0], [0.01, 1 / 3], [0.1, 2 / 3], [1, 1], [4, 1], [NaN, 0]];
  for (const [level, fraction] of cases) assert.ok(Math.abs(meterFraction(level) - fraction) < 1e-12, `level ${level}`);
  const meter = new OutputMeter();
  meter.add({ peak: 0.5, clipped: 0 });
  meter.add({ peak: 1.2, clipped: 7 });
  assert.equal(meter.frame(true), 1.2);
  assert.ok(Math.abs(meter.frame(true) - 1.2 * 0.85) < 1e-12, 'falls when nothing new comes');
  assert.equal(meter.clipped, 7, 'clips stay counted');
  meter.reset();
  assert.equal(meter.clipped, 0);
  assert.equal(meter.frame(false) < 1.2 * 0.85, true);
  assert.deepEqual([100, 50, 1, 0].map(volumeGain).map((g) => Math.round(g * 1e6) / 1e6), [1, 0.1, 0.010471, 0]);
  assert.deepEqual([100, 75, 0].map(volumeText), ['0 dB', '-10.0 dB', 'muted']);
});

test('zoom and pan keep the point under the pointer and the drawing in reach', () => {
  const content = { width: 1482, height: 598 };  // the built-in song's graph
  const box = { width: 724, height: 250 };
  const fit = fitTransform(content, box);
  assert.ok(Math.abs(fit.scale - 250 / 598) < 1e-12);
  assert.ok(Math.abs(fit.x - (724 - 1482 * fit.scale) / 2) < 1e-9 && fit.y === 0, 'centred');
  assert.equal(fitTransform({ width: 100, height: 50 }, box).scale, 1, 'a small drawing at natural size');
  // Zooming in about a point: that point of the drawing stays under it.
  const at = { x: 200, y: 100 };
  const before = { u: (at.x - fit.x) / fit.scale, v: (at.y - fit.y) / fit.scale };
  const z = zoomAt(fit, 2, at, content, box);
  assert.ok(Math.abs(z.scale - 2 * fit.scale) < 1e-12);
  assert.ok(Math.abs(z.x + before.u * z.scale - at.x) < 1e-9 && Math.abs(z.y + before.v * z.scale - at.y) < 1e-9);
  assert.equal(zoomAt(fit, 1 / 8, at, content, box).scale, fit.scale, 'not smaller than the fit');
  assert.equal(zoomAt(fit, 100, at, content, box).scale, 3, 'at most three times natural size');
  // Panning stops at the drawing's edges.
  const far = panBy(z, 10000, -10000, content, box);
  assert.equal(far.x, 0);
  assert.ok(Math.abs(far.y - (box.height - content.height * z.scale)) < 1e-9);
  assert.deepEqual(clampTransform({ scale: 0.1, x: 999, y: -5 }, content, box),
                   { scale: 0.1, x: (724 - 148.2) / 2, y: (250 - 59.8) / 2 }, 'smaller than the box: centred');
  // The box height that shows the whole drawing at the box's width.
  assert.equal(fittingHeight(content, 741, 120, 560), 299);
  assert.equal(fittingHeight(content, 342, 120, 560), 138);
  assert.equal(fittingHeight(content, 3000, 120, 560), 560);
});

test('the spectrogram\'s frequency axis is logarithmic from 30 Hz to 20 kHz, its time marks at whole steps', () => {
  assert.ok(Math.abs(hzAtRow(0, 101) - 20000) < 1e-9 && Math.abs(hzAtRow(100, 101) - 30) < 1e-9);
  assert.ok(Math.abs(hzAtRow(50, 101) - Math.sqrt(30 * 20000)) < 1e-9, 'the middle row: the geometric mean');
  for (const hz of [50, 440, 1000, 15000]) assert.ok(Math.abs(hzAtRow(rowOfHz(hz, 160), 160) - hz) < 1e-9);
  const marks = frequencyMarks(156);
  assert.deepEqual(marks.map((m) => m.label), ['50', '100', '200', '500', '1k', '2k', '5k', '10k', '20k']);
  for (let i = 1; i < marks.length; ++i) assert.ok(marks[i - 1].y - marks[i].y >= 14, 'marks do not crowd');
  assert.equal(frequencyMarks(156, 11025).at(-1).label, '10k', 'nothing above the device\'s Nyquist');
  // 10 ms a pixel, 600 pixels: the last 6 s, a mark a second (100 px apart).
  const round = (marks) => marks.map((m) => [Math.round(m.x * 1000) / 1000, m.seconds]);
  assert.deepEqual(round(timeMarks(65.25, 0.01, 600)), [[75, 60], [175, 61], [275, 62], [375, 63], [475, 64], [575, 65]]);
  assert.deepEqual(timeMarks(65.25, 0.01, 600, 62.5).map((m) => m.seconds), [63, 64, 65], 'none before a clear');
  assert.deepEqual(timeMarks(300, 0.05, 600).map((m) => m.seconds), [270, 275, 280, 285, 290, 295, 300], '5 s steps when 1 s would crowd');
});

test('the arrangement finds the tick of a frame and numbers bars without crowding', () => {
  const tickFrames = [0, 5512, 11025, 16537, 22050];
  const cases = [[0, 0], [5511, 0], [5512, 1], [16537, 3], [22049, 3], [22050, 3], [99999, 3]];
  for (const [frame, tick] of cases) assert.equal(tickAt(tickFrames, frame), tick, `frame ${frame}`);
  assert.deepEqual([40, 30, 29, 8, 3.2].map((px) => barLabelEvery(px)), [1, 1, 2, 4, 16]);
});

test('Download WAV\'s stretches: cut at the checkpoints nearest even shares, fewer where checkpoints are few', () => {
  const every3s = Array.from({ length: 80 }, (_, k) => k * 132300);  // 0, 3 s, 6 s, ...
  assert.deepEqual(wavStretches(10504620, every3s, 1), [{ from: 0, to: 10504620 }]);
  assert.deepEqual(wavStretches(10504620, every3s, 2), [{ from: 0, to: 5292000 }, { from: 5292000, to: 10504620 }]);
  assert.deepEqual(wavStretches(10504620, every3s, 4).map((s) => s.from), [0, 2646000, 5292000, 7938000]);
  // Checkpoints over the first 30 s only: the second stretch starts at the last one.
  assert.deepEqual(wavStretches(10504620, every3s.slice(0, 11), 2), [{ from: 0, to: 1323000 }, { from: 1323000, to: 10504620 }]);
  assert.deepEqual(wavStretches(10504620, every3s.slice(0, 11), 4).map((s) => s.from), [0, 1323000]);
  assert.deepEqual(wavStretches(10504620, [0], 4), [{ from: 0, to: 10504620 }], 'no checkpoint but the start: one');
  assert.deepEqual(wavStretches(0, [], 2), [{ from: 0, to: 0 }]);
});
