// The ring between the engine's worker and the audio worklet, as plain ES
// modules under Node: frames come out in order across the wrap, a restart
// skips what is left of the old stream, the first frames after a restart
// are waited for (not counted as underruns), a short quantum is, the end is
// told once; and a posted ring (no shared memory) plays the same frames.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { RING, START_FRAMES, READER_WORDS, PAGE_WORDS, createRing, ringMessage, RingWriter, RingReader }
  from '../../page/ring.js';

const QUANTUM = 128;
// Frames whose samples tell their stream frame: left n, right -n (16-bit wrap).
const frames = (from, count) => {
  const s = new Int16Array(count * 2);
  for (let i = 0; i < count; ++i) { s[2 * i] = from + i; s[2 * i + 1] = -(from + i); }
  return s;
};
// One quantum through the reader: [left samples as 16-bit, ended].
function quantum(reader) {
  const l = new Float32Array(QUANTUM), r = new Float32Array(QUANTUM);
  const ended = reader.read(l, r);
  for (let i = 0; i < QUANTUM; ++i) assert.equal(r[i], l[i] === 0 ? 0 : -l[i] || 0);
  return [Array.from(l, (v) => Math.round(v * 32768)), ended];
}
const run = (from, count) => Array.from({ length: count }, (_, i) => from + i);
const words = (ring) => new Int32Array(ring.control);

// A writer and a reader over one shared ring, or over two posted copies
// linked by message queues that deliver when `deliver()` is called.
function pair(shared, size = 1 << 14) {
  if (shared) {
    const ring = createRing(size, true);
    return { writer: new RingWriter(ring), reader: new RingReader(ring), page: words(ring), deliver() {} };
  }
  const writerRing = createRing(size, false), readerRing = createRing(size, false), pageRing = createRing(size, false);
  const toReader = [], toWriter = [];
  const writer = new RingWriter(writerRing, (m) => toReader.push(structuredClone(m)));
  const reader = new RingReader(readerRing);
  return {
    writer, reader, page: words(pageRing),
    deliver() {
      for (const m of toReader.splice(0)) reader.receive(m);
      toWriter.push(ringMessage(reader.control, READER_WORDS));
      for (const m of toWriter.splice(0)) {
        for (let i = 0; i < m.words.length; ++i) writer.control[m.words[i]] = m.values[i];
      }
    },
    setRunning(on) {
      this.page[RING.RUNNING] = on ? 1 : 0;
      reader.receive(ringMessage(this.page, PAGE_WORDS));
    },
  };
}

for (const shared of [true, false]) {
  const kind = shared ? 'shared' : 'posted';
  const running = (p) => (shared ? (p.reader.control[RING.RUNNING] = 1) : p.setRunning(true));

  test(`${kind}: the stream waits for its first frames, plays in order across the wrap, counts a short quantum`, () => {
    const p = pair(shared, 8192);
    p.writer.startEpoch(0);
    p.writer.write(frames(0, START_FRAMES - 1), START_FRAMES - 1);
    p.deliver();
    running(p);
    assert.deepEqual(quantum(p.reader)[0], new Array(QUANTUM).fill(0), 'waiting: silence');
    assert.equal(p.reader.control[RING.UNDERRUNS], 0, 'waiting is no underrun');
    p.writer.write(frames(START_FRAMES - 1, 1), 1);
    p.deliver();
    let next = 0;
    // Play and refill past the ring's end twice: 3 x 8192 frames.
    while (next < 3 * 8192) {
      const room = p.writer.free;
      if (room >= 1000) { const at = p.writer.control[RING.WRITE]; p.writer.write(frames(at, 1000), 1000); }
      p.deliver();
      assert.deepEqual(quantum(p.reader)[0], run(next, QUANTUM), `from ${next}`);
      next += QUANTUM;
      p.deliver();
    }
    assert.equal(p.reader.control[RING.UNDERRUNS], 0);
    // Drain, then one quantum short: an underrun, the frames that came played first.
    const queued = p.reader.control[RING.WRITE] - p.reader.control[RING.READ];
    for (let left = queued; left >= QUANTUM; left -= QUANTUM) next += quantum(p.reader)[0].length;
    const rest = queued % QUANTUM;
    assert.deepEqual(quantum(p.reader)[0], [...run(next, rest), ...new Array(QUANTUM - rest).fill(0)]);
    assert.equal(p.reader.control[RING.UNDERRUNS], 1);
    assert.equal(p.reader.control[RING.PLAYED_FRAME], p.reader.control[RING.WRITE]);
  });

  test(`${kind}: a restart skips the old stream and plays from its song frame; the end is told once`, () => {
    const p = pair(shared);
    p.writer.startEpoch(0);
    p.writer.write(frames(0, 6000), 6000);
    p.deliver();
    running(p);
    quantum(p.reader);
    const epoch = p.writer.startEpoch(50000);  // a seek: 5872 old frames left unplayed
    p.writer.write(frames(30000, 300), 300);
    p.writer.setEnd(true);
    p.deliver();
    const [first, ended] = quantum(p.reader);
    assert.deepEqual(first, run(30000, QUANTUM), 'the short rest before the end plays at once');
    assert.equal(ended, false);
    assert.equal(p.reader.control[RING.PLAYED_EPOCH], epoch);
    assert.equal(p.reader.control[RING.PLAYED_FRAME], 50000 + QUANTUM);
    quantum(p.reader);
    const [last, endedNow] = quantum(p.reader);
    assert.deepEqual(last.slice(0, 300 - 2 * QUANTUM), run(30000 + 2 * QUANTUM, 300 - 2 * QUANTUM));
    assert.equal(endedNow, true);
    assert.equal(quantum(p.reader)[1], false, 'told once');
    assert.equal(p.reader.control[RING.UNDERRUNS], 0, 'the end is no underrun');
    assert.equal(p.reader.control[RING.ENDED], 1);
  });
}

test('posted: the writer sees the room the reader made only once told', () => {
  const p = pair(false, 8192);
  p.writer.startEpoch(0);
  p.writer.write(frames(0, 8192), 8192);
  assert.equal(p.writer.free, 0);
  p.deliver();
  p.setRunning(true);
  for (let i = 0; i < 8; ++i) quantum(p.reader);
  assert.equal(p.writer.free, 0, 'not yet told');
  p.deliver();
  assert.equal(p.writer.free, 8 * QUANTUM);
});
