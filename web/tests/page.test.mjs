// The web player's page in Debian's Chromium (headless, through
// playwright-core), served over http on 127.0.0.1: it loads without console
// errors, its Download WAV is the command line's file, bad or oversized
// files show the command line's message, a seek lands on the exact frame, the
// audio worklet plays the song's own frames (with shared memory and without),
// every control works from the keyboard, the clip indicator lights for what
// clips, and the views fit a desktop and a phone screen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, closeSync, openSync, ftruncateSync } from 'node:fs';
import path from 'node:path';
import * as h from './harness.mjs';

let server, browser, dir, nativeBuiltin;
before(async () => {
  dir = h.scratch();
  server = await h.serve();
  browser = await h.launch();
  nativeBuiltin = h.nativeWav(dir.dir);
  h.shortSongFile(dir.dir);  // features.img, beside the others
});
after(async () => {
  await browser?.close();
  server?.close();
  dir?.remove();
});

// Frames [from, from + count) of a WAV file's data.
const framesOf = (wav, from, count) =>
  wav.subarray(h.WAV_HEADER_BYTES + from * h.WAV_FRAME_BYTES, h.WAV_HEADER_BYTES + (from + count) * h.WAV_FRAME_BYTES);

async function open(query = '', { viewport = { width: 1280, height: 800 }, url = server.url } = {}) {
  const { page, errors } = await h.openPage(browser.context, url + query, viewport);
  return { page, errors };
}

// Waits until the graph is laid out and drawn.
const graphDrawn = (page) => page.waitForFunction(() => document.querySelectorAll('#graph .node').length > 0 &&
                                                        !document.getElementById('graph-box').hasAttribute('aria-busy'));
const rect = (page, selector) => page.evaluate((s) => document.querySelector(s).getBoundingClientRect().toJSON(), selector);
const inside = (r, box) => r.left >= box.left - 0.5 && r.right <= box.right + 0.5 && r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5;
const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

test('the page loads the built-in song without console errors; the whole graph fits its box, labels apart', async () => {
  const { page, errors } = await open();
  assert.equal(await page.textContent('#title'), 'Tovrel - Sarnovaquelbind');
  assert.equal(await page.textContent('#length'), '3:58.2');
  await graphDrawn(page);
  assert.equal(await page.locator('#graph .node').count(), 50);
  // The machines go by the names in the song file; the tooltip adds the type.
  assert.deepEqual((await page.locator('#graph .node > text').allTextContents()).slice(0, 4),
                   ['0 master', '1 drums', '2 hats', '3 vox']);
  assert.match(await page.locator('#graph .node > title').nth(3).textContent(), /^3 vox \(Sampler\): ticks 128\.\.4160, 2 tracks/);
  const box = await rect(page, '#graph-box');
  const nodes = await page.evaluate(() => [...document.querySelectorAll('#graph .node rect.box')].map((n) => n.getBoundingClientRect().toJSON()));
  for (const n of nodes) assert.ok(inside(n, box), 'every machine, the master too, inside the box');
  const labels = await page.evaluate(() => [...document.querySelectorAll('#graph .amount text')].map((n) => n.getBoundingClientRect().toJSON()));
  assert.equal(labels.length, 49);
  for (let i = 0; i < labels.length; ++i) {
    for (let j = i + 1; j < labels.length; ++j) assert.ok(!overlap(labels[i], labels[j]), `amount labels ${i} and ${j}`);
  }
  // No font glyphs on the buttons: icons are drawings.
  assert.equal(await page.locator('#play svg.icon').count(), 1);
  assert.equal((await page.textContent('#play')).trim(), '');
  await page.screenshot({ path: h.saveArtefact('desktop.png') });
  assert.deepEqual(errors, []);
  await page.close();
});

test('Download WAV renders the built-in song to the command line\'s bytes, on a worker a core from checkpoints; the arrangement stays unshaded', async () => {
  const { page, errors } = await open();
  // Once the background pass has left a checkpoint past the start, a second
  // core's worker can start there.
  await page.waitForFunction(() => (window.songplayerPage.coverage()?.frames.length ?? 0) >= 2, null, { timeout: 0, polling: 100 });
  const download = page.waitForEvent('download', { timeout: 0 });
  await page.click('#download');
  const file = await download;
  assert.equal(file.suggestedFilename(), 'tovrel_-_sarnovaquelbind.wav');
  const saved = path.join(dir.dir, 'page.wav');
  await file.saveAs(saved);
  assert.equal(h.sha256(readFileSync(saved)), h.BUILTIN_SHA256);
  const { stretches, workers } = await page.evaluate(() => ({ stretches: window.songplayerPage.state.lastWavStretches,
                                                               workers: window.songplayerPage.wavWorkers() }));
  assert.equal(stretches.length, Math.min(2, workers), `stretches ${JSON.stringify(stretches)}`);
  // With a machine muted the checkpoints are of the mix heard: the download
  // (the whole song) takes none of them and still gives the song's bytes.
  await page.evaluate(() => window.songplayerPage.listen({ solo: [], mute: [1] }));
  await page.waitForFunction(() => { const c = window.songplayerPage.coverage(); return c.muted === 1 && c.frames.length >= 2; },
                             null, { timeout: 0, polling: 100 });
  assert.equal(await page.evaluate(async () => (await window.songplayerPage.wavDigest()).sha256), h.BUILTIN_SHA256);
  assert.equal(await page.evaluate(() => window.songplayerPage.state.lastWavStretches.length), 1);
  // Nothing was heard: the shading says where the song was heard, not rendered.
  assert.equal(await page.evaluate(() => window.songplayerPage.heardCells()), 0);
  assert.deepEqual(errors, []);
  await page.close();
});

// Drops a file on the page as a browser does: a drop event carrying it.
async function dropFile(page, filePath) {
  const bytes = [...readFileSync(filePath)];
  await page.evaluate(({ name, bytes }) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], name));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, { name: path.basename(filePath), bytes });
}

// A sparse file of `bytes` bytes (no disk taken).
function sparse(file, bytes) {
  const fd = openSync(file, 'w');
  ftruncateSync(fd, bytes);
  closeSync(fd);
}

test('bad and oversized files, dropped or picked, show the command line\'s message; the song before stays', async () => {
  const { page } = await open();
  const bad = Buffer.from(readFileSync(path.join(dir.dir, 'features.img')));
  bad.writeUInt32LE(bad.length, bad.length - 4);  // the stored length counts 4 bytes too many
  const cases = [
    { name: 'broken.img', write: (f) => writeFileSync(f, bad), give: dropFile },
    { name: 'empty.img', write: (f) => writeFileSync(f, ''), give: (p, f) => p.setInputFiles('#file', f) },
    // Over the command line's 64 MiB: refused by its size before any of it is read.
    { name: 'huge.img', write: (f) => sparse(f, 1.5e9), give: (p, f) => p.setInputFiles('#file', f) },
    { name: 'just-over.img', write: (f) => sparse(f, 64 * 1024 * 1024 + 1), give: (p, f) => p.setInputFiles('#file', f) },
  ];
  for (const c of cases) {
    const file = path.join(dir.dir, c.name);
    c.write(file);
    const expected = h.nativeError(dir.dir, file).replace(file, c.name);
    await c.give(page, file);
    await page.locator('#error').waitFor({ state: 'visible' });
    assert.equal(await page.textContent('#error'), expected, c.name);
    assert.equal(await page.textContent('#title'), 'Tovrel - Sarnovaquelbind', c.name);
    await page.evaluate(() => { document.getElementById('error').hidden = true; });
  }
  // A good file afterwards: its song, no message.
  await page.setInputFiles('#file', path.join(dir.dir, 'features.img'));
  await page.waitForFunction(() => document.getElementById('title').textContent === 'features.img');
  assert.equal(await page.isHidden('#error'), true);
  await page.close();
});

test('a seek lands on the exact frame: the worklet plays the native frames from there', async () => {
  const { page, errors } = await open('?capture=3');
  for (const frame of [1234567, 44100 * 60 + 17, 5]) {
    const r = await page.evaluate((f) => window.songplayerPage.offlineCapture(f, 1), frame);
    assert.equal(r.start, frame);
    // The offline context renders whole 128-frame quanta: a little more than asked.
    // Under heavy load underruns leave fewer frames: those played must still be the song's, from the target on.
    const played = Buffer.from(r.data, 'base64').subarray(0, 44100 * h.WAV_FRAME_BYTES);
    assert.ok(played.length >= 128 * h.WAV_FRAME_BYTES, `frames played from ${frame}`);
    assert.ok(played.equals(framesOf(nativeBuiltin, frame, played.length / h.WAV_FRAME_BYTES)), `the worklet's frames from ${frame}`);
    // The worklet's own output equals these frames only without underruns,
    // which a heavily loaded machine still causes here (seen at load 25):
    // left to the report of r.underruns, not asserted.
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('a drag over the bar ruler loops those bars: after their end the worklet plays their start again; a click loops the song', async () => {
  const { page, errors } = await open('?capture=2');
  const { tickFrames } = await page.evaluate(() => window.songplayerPage.state.info);
  // Bars 3 and 4 of the built-in song (32 ticks a bar): from the middle of bar 3 to the middle of bar 4.
  const from = await page.evaluate(() => window.songplayerPage.rulerPoint(80));
  const to = await page.evaluate(() => window.songplayerPage.rulerPoint(112));
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 5 });
  await page.mouse.up();
  assert.deepEqual(await page.evaluate(() => window.songplayerPage.state.loopBars), { first: 3, last: 4 });
  assert.equal(await page.getAttribute('#loop', 'aria-pressed'), 'true');
  // From half a second before the end of bar 4 on: those frames, then bar 3's
  // (the offline capture plays what the worker has ready: most of the 1.5 s).
  const [start, end] = [tickFrames[64], tickFrames[128]];
  const half = 22050;
  const r = await page.evaluate(([f, s]) => window.songplayerPage.offlineCapture(f, s), [end - half, 1.5]);
  assert.equal(r.start, end - half);
  const played = Buffer.from(r.data, 'base64');
  const want = Buffer.concat([framesOf(nativeBuiltin, end - half, half), framesOf(nativeBuiltin, start, 2 * half)]);
  assert.ok(played.length >= (half + 128) * h.WAV_FRAME_BYTES, `frames across the loop's end: ${played.length / 4}`);
  assert.ok(played.equals(want.subarray(0, played.length)), 'the last half second of bar 4, then bar 3 from its start');
  // A click on the ruler: the whole song loops again (Loop stays on). The
  // point is read once no seek is under way and its "Seeking…" line, which
  // sits above the arrangement and moves it down while shown, is gone.
  await page.waitForFunction(() => !window.songplayerPage.state.seeking && document.getElementById('seeking').hidden,
                             null, { timeout: 0, polling: 20 });
  const click = await page.evaluate(() => window.songplayerPage.rulerPoint(40));
  await page.mouse.click(click.x, click.y);
  assert.equal(await page.evaluate(() => window.songplayerPage.state.loopBars), null);
  assert.equal(await page.getAttribute('#loop', 'aria-pressed'), 'true');
  assert.deepEqual(errors, []);
  await page.close();
});

// Plays until the worklet has captured `frames` frames of the stream that
// started at song frame `start` (no time limit of its own), then returns
// what it played.
async function playFor(page, frames, start = 0) {
  await page.waitForFunction(([n, from]) => {
    const c = window.songplayerPage.capture();
    return c.start === from && c.frames >= n;
  }, [frames, start], { timeout: 0, polling: 100 });
  return page.evaluate(() => window.songplayerPage.captured());
}
const nextFrames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

test('playing through the sound card: the position advances over the song\'s own frames; keys seek', async () => {
  const { page, errors } = await open('?capture=2');
  await page.click('#play');
  const r = await playFor(page, 44100);
  assert.equal(r.start, 0);
  assert.equal(r.sampleRate, 44100);
  const played = Buffer.from(r.data, 'base64');
  assert.ok(played.equals(framesOf(nativeBuiltin, 0, r.frames)), `the ${r.frames} frames played`);
  assert.equal(await page.getAttribute('#play', 'aria-label'), 'Pause');
  await graphDrawn(page);
  await page.screenshot({ path: h.saveArtefact('playing.png') });
  await page.keyboard.press('Space');
  assert.equal(await page.getAttribute('#play', 'aria-label'), 'Play');
  // Paused, the keys seek: Home to the start, an arrow 5 s on, with Shift 30 s more.
  const seekedTo = async (key) => {
    await page.keyboard.press(key);
    await page.waitForFunction(() => !window.songplayerPage.state.seeking);
    await nextFrames(page);
    return page.evaluate(() => [window.songplayerPage.state.seekFrame, document.getElementById('position').textContent]);
  };
  assert.deepEqual(await seekedTo('Home'), [0, '0:00.0']);
  assert.deepEqual(await seekedTo('ArrowRight'), [220500, '0:05.0']);
  assert.deepEqual(await seekedTo('Shift+ArrowRight'), [1543500, '0:35.0']);
  assert.deepEqual(await seekedTo('ArrowLeft'), [1323000, '0:30.0']);
  assert.deepEqual(errors, []);
  await page.close();
});

test('every control is reached by Tab and works with Space and Enter (the Loop button too)', async () => {
  const { page, errors } = await open();
  await graphDrawn(page);
  const reached = [];
  await page.evaluate(() => document.activeElement?.blur());
  for (let i = 0; i < 30; ++i) {
    await page.keyboard.press('Tab');
    const id = await page.evaluate(() => document.activeElement.id || document.activeElement.tagName.toLowerCase());
    if (reached.includes(id)) break;
    if (id !== 'body') reached.push(id);
  }
  assert.deepEqual(reached, ['file', 'studio-switch', 'play', 'stop', 'loop', 'seek', 'clip', 'volume', 'download',
                             'graph-zoom-out', 'graph-zoom-in', 'graph-fit', 'graph-box', 'timeline', 'summary']);
  const loopState = () => page.evaluate(() => [document.getElementById('loop').getAttribute('aria-pressed'),
                                                window.songplayerPage.state.playing]);
  await page.focus('#loop');
  await page.keyboard.press('Space');
  assert.deepEqual(await loopState(), ['true', false], 'Space presses the focused Loop button, playback untouched');
  await page.keyboard.press('Enter');
  assert.deepEqual(await loopState(), ['false', false], 'and so does Enter');
  // A zoom button by Enter, the graph by its keys, the song details by Space.
  const scale = () => page.evaluate(() => document.querySelector('#graph > g').getAttribute('transform'));
  const fitted = await scale();
  await page.focus('#graph-zoom-in');
  await page.keyboard.press('Enter');
  assert.notEqual(await scale(), fitted);
  await page.focus('#graph-box');
  await page.keyboard.press('0');
  assert.equal(await scale(), fitted);
  await page.focus('summary');
  await page.keyboard.press('Space');
  assert.equal(await page.evaluate(() => document.getElementById('info-view').open), true);
  // The arrangement's arrows move by bars (four beats at the song's 8 ticks a beat).
  await page.focus('#timeline');
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => !window.songplayerPage.state.seeking);
  const { tickFrames, ticksPerBeat } = await page.evaluate(() => window.songplayerPage.state.info);
  assert.equal(await page.evaluate(() => window.songplayerPage.state.seekFrame), tickFrames[4 * ticksPerBeat]);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the clip indicator lights for a song whose 16-bit conversion clips, not for the built-in song', async () => {
  const { page, errors } = await open('?capture=2');
  const clipLit = () => page.evaluate(() => document.getElementById('clip').classList.contains('lit'));
  await page.click('#play');
  await playFor(page, 44100);
  await nextFrames(page);
  assert.equal(await clipLit(), false, 'the built-in song never clips');
  await page.click('#play');
  await page.setInputFiles('#file', path.join(dir.dir, 'features.img'));  // clips from its first second on
  await page.waitForFunction(() => document.getElementById('title').textContent === 'features.img');
  await page.click('#play');
  await playFor(page, 44100);
  await page.waitForFunction(() => document.getElementById('clip').classList.contains('lit'), null, { timeout: 0 });
  await page.click('#play');  // paused: nothing new clips once the blocks heard are counted
  await nextFrames(page);
  await page.click('#clip');
  await nextFrames(page);
  assert.equal(await clipLit(), false, 'cleared by a click');
  assert.deepEqual(errors, []);
  await page.close();
});

test('on a phone (390x844) the transport is compact, the graph and the whole arrangement fit the width', async () => {
  const { page, errors } = await open('', { viewport: { width: 390, height: 844 } });
  await graphDrawn(page);
  const transport = await rect(page, '#transport');
  assert.ok(transport.height <= 110, `transport ${transport.height} px tall`);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 390), 'no sideways scrolling');
  const box = await rect(page, '#graph-box');
  const nodes = await page.evaluate(() => [...document.querySelectorAll('#graph .node rect.box')].map((n) => n.getBoundingClientRect().toJSON()));
  for (const n of nodes) assert.ok(inside(n, box), 'every machine inside the graph box');
  const timeline = await rect(page, '#timeline');
  assert.ok(timeline.right <= 390 && timeline.left >= 0, 'the arrangement within the screen');
  await page.screenshot({ path: h.saveArtefact('phone.png'), fullPage: true });
  assert.deepEqual(errors, []);
  await page.close();
});

test('served without cross-origin isolation the page plays by posting its sound: the same frames', async () => {
  const plain = await h.serve({ plain: true });
  try {
    const { page, errors } = await open('?capture=2', { url: plain.url });
    assert.equal(await page.evaluate(() => window.songplayerPage.shared), false);
    assert.equal(await page.textContent('#title'), 'Tovrel - Sarnovaquelbind');
    assert.match(await page.textContent('#note'), /without cross-origin isolation/);
    await page.click('#play');
    const r = await playFor(page, 44100);
    assert.equal(r.start, 0);
    assert.ok(Buffer.from(r.data, 'base64').equals(framesOf(nativeBuiltin, 0, r.frames)), `the ${r.frames} frames played`);
    await page.keyboard.press('Space');
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => !window.songplayerPage.state.seeking);
    await page.click('#play');
    const after = await playFor(page, 4410, 220500);
    assert.equal(after.start, 220500);
    assert.ok(Buffer.from(after.data, 'base64').equals(framesOf(nativeBuiltin, after.start, after.frames)));
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    plain.close();
  }
});
