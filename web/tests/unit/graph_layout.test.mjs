// The machine graph's layout (ELK's layered algorithm through
// graph_layout.js) on the built-in song's description from the engine
// module: no connections cross, no amount label overlaps another label or a
// machine, machines do not overlap, and the master is the rightmost.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import * as h from '../harness.mjs';
import { SongEngine } from '../../page/song_engine.js';
import { layoutGraph, boxesOverlap, routePath, machineLabel, machineTitle } from '../../page/graph_layout.js';

const require = createRequire(import.meta.url);
const ELK = require('elkjs');

// About the width of system-ui text: 0.6 em a character.
const textWidth = (text, size) => text.length * size * 0.6;

// Whether two segments cross at a point inside both.
function segmentsCross([p, q], [r, s]) {
  const d = (q.x - p.x) * (s.y - r.y) - (q.y - p.y) * (s.x - r.x);
  if (d === 0) return false;
  const t = ((r.x - p.x) * (s.y - r.y) - (r.y - p.y) * (s.x - r.x)) / d;
  const u = ((r.x - p.x) * (q.y - p.y) - (r.y - p.y) * (q.x - p.x)) / d;
  const inside = (v) => v > 1e-6 && v < 1 - 1e-6;
  return inside(t) && inside(u);
}

test('the built-in song\'s graph: no crossings, no overlaps, the master last', async () => {
  const createSongEngine = require(path.join(h.dist, 'songengine.js'));
  const engine = await SongEngine.create(createSongEngine, { wasmBinary: readFileSync(path.join(h.dist, 'songengine.wasm')) });
  assert.equal(engine.loadBuiltin(), null);
  const info = engine.info;
  const g = await layoutGraph(new ELK(), info, textWidth);
  assert.equal(g.nodes.size, 50);
  assert.equal(g.edges.length, info.connections.length);
  const boxes = [...g.nodes.values()];
  for (const b of boxes) assert.ok(b.x >= 0 && b.y >= 0 && b.x + b.width <= g.width && b.y + b.height <= g.height);
  for (let i = 0; i < boxes.length; ++i) {
    for (let j = i + 1; j < boxes.length; ++j) assert.ok(!boxesOverlap(boxes[i], boxes[j]), `machines ${i} and ${j}`);
  }
  const labels = g.edges.map((e) => e.label);
  assert.ok(labels.every((l) => l && /^\d+$/.test(l.text)), 'every connection labelled with its amount');
  for (let i = 0; i < labels.length; ++i) {
    for (let j = i + 1; j < labels.length; ++j) assert.ok(!boxesOverlap(labels[i], labels[j]), `labels ${i} and ${j}`);
    for (const b of boxes) assert.ok(!boxesOverlap(labels[i], b), `label ${i} over a machine`);
  }
  const segments = g.edges.map((e) => e.points.slice(1).map((p, k) => [e.points[k], p]));
  let crossings = 0;
  for (let i = 0; i < segments.length; ++i) {
    for (let j = i + 1; j < segments.length; ++j) {
      for (const a of segments[i]) for (const b of segments[j]) if (segmentsCross(a, b)) ++crossings;
    }
  }
  assert.equal(crossings, 0);
  const master = g.nodes.get(0);
  assert.ok(boxes.every((b) => b === master || b.x + b.width <= master.x), 'the master right of every machine');
  // Each route runs from its source's right side to its destination's left side.
  for (const e of g.edges) {
    const from = g.nodes.get(e.connection.source), to = g.nodes.get(e.connection.destination);
    assert.equal(e.points[0].x, from.x + from.width);
    assert.equal(e.points.at(-1).x, to.x);
    assert.match(routePath(e.points), /^M[\d.]+,[\d.]+( [LQ][\d., ]+)+$/);
  }
});

test('a machine goes by the name its song file gives it; its tooltip adds the type', () => {
  const cases = [
    [{ index: 0, name: 'master', typeName: 'Master', startTick: 0, endTick: 0, tracks: 0 }, '0 master', 'Master'],
    [{ index: 3, name: 'vox', typeName: 'Sampler', startTick: 16, endTick: 1535, tracks: 5 },
      '3 vox', '3 vox (Sampler): ticks 16..1535, 5 tracks'],
    [{ index: 12, name: 'polySynth2', typeName: 'PolySynth', startTick: 0, endTick: 7, tracks: 1 },
      '12 polySynth2', '12 polySynth2 (PolySynth): ticks 0..7, 1 track'],
  ];
  for (const [machine, label, title] of cases) {
    assert.equal(machineLabel(machine), label);
    assert.equal(machineTitle(machine), title);
  }
});
