// The web player's page in Debian's Chromium (headless, through
// playwright-core), served over http on 127.0.0.1: it loads without console
// errors, its Download WAV is the command line's file, a bad file shows the
// command line's message, a seek lands on the exact frame, and the audio
// worklet plays the song's own frames.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import * as h from './harness.mjs';

let server, browser, dir, nativeBuiltin;
before(async () => {
  dir = h.scratch();
  server = await h.serve();
  browser = await h.launch();
  nativeBuiltin = h.nativeWav(dir.dir);
});
after(async () => {
  await browser?.close();
  server?.close();
  dir?.remove();
});

// Frames [from, from + count) of a WAV file's data.
const framesOf = (wav, from, count) =>
  wav.subarray(h.WAV_HEADER_BYTES + from * h.WAV_FRAME_BYTES, h.WAV_HEADER_BYTES + (from + count) * h.WAV_FRAME_BYTES);

async function open(query = '') {
  const { page, errors } = await h.openPage(browser.context, server.url + query);
  return { page, errors };
}

test('the page loads the built-in song without console errors', async () => {
  const { page, errors } = await open();
  assert.equal(await page.textContent('#title'), 'Tovrel - Sarnovaquelbind');
  assert.equal(await page.textContent('#length'), '3:58.2');
  assert.equal(await page.locator('#graph .node').count(), 50);
  assert.deepEqual(errors, []);
  await page.close();
});

test('Download WAV renders the built-in song to the command line\'s bytes', async () => {
  const { page, errors } = await open();
  const download = page.waitForEvent('download', { timeout: 0 });
  await page.click('#download');
  const file = await download;
  assert.equal(file.suggestedFilename(), 'tovrel_-_sarnovaquelbind.wav');
  const saved = path.join(dir.dir, 'page.wav');
  await file.saveAs(saved);
  assert.equal(h.sha256(readFileSync(saved)), h.BUILTIN_SHA256);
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

test('bad files, dropped or picked, show the command line\'s message; the song before stays', async () => {
  const { page } = await open();
  const bad = Buffer.from(h.shortSongFile(dir.dir));
  bad.writeUInt32LE(bad.length, bad.length - 4);  // the stored length counts 4 bytes too many
  const cases = [
    { name: 'broken.img', bytes: bad, give: dropFile },
    { name: 'empty.img', bytes: Buffer.alloc(0), give: (p, f) => p.setInputFiles('#file', f) },
  ];
  for (const c of cases) {
    const file = path.join(dir.dir, c.name);
    writeFileSync(file, c.bytes);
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

test('playing through the sound card: the position advances over the song\'s own frames', async () => {
  const { page, errors } = await open('?capture=2');
  await page.click('#play');
  // Waits (without a time limit of its own) until the worklet has played a second.
  await page.waitForFunction(() => window.songplayerPage.captured().frames >= 44100, null, { timeout: 0, polling: 100 });
  const r = await page.evaluate(() => window.songplayerPage.captured());
  assert.equal(r.start, 0);
  assert.equal(r.sampleRate, 44100);
  const played = Buffer.from(r.data, 'base64');
  assert.ok(played.equals(framesOf(nativeBuiltin, 0, r.frames)), `the ${r.frames} frames played`);
  assert.equal(await page.getAttribute('#play', 'aria-label'), 'Pause');
  await page.screenshot({ path: h.saveArtefact('playing.png') });
  await page.keyboard.press('Space');
  assert.equal(await page.getAttribute('#play', 'aria-label'), 'Play');
  // Paused, the keys seek: Home to the start, an arrow 5 s on, with Shift 30 s more.
  const seekedTo = async (key) => {
    await page.keyboard.press(key);
    await page.waitForFunction(() => !window.songplayerPage.state.seeking);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    return page.evaluate(() => [window.songplayerPage.state.seekFrame, document.getElementById('position').textContent]);
  };
  assert.deepEqual(await seekedTo('Home'), [0, '0:00.0']);
  assert.deepEqual(await seekedTo('ArrowRight'), [220500, '0:05.0']);
  assert.deepEqual(await seekedTo('Shift+ArrowRight'), [1543500, '0:35.0']);
  assert.deepEqual(await seekedTo('ArrowLeft'), [1323000, '0:30.0']);
  assert.deepEqual(errors, []);
  await page.close();
});
