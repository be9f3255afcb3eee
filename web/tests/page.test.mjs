// The web player's page in Debian's Chromium (headless, through
// playwright-core), served over http on 127.0.0.1: it loads without console
// errors, its Download WAV is the command line's file, a bad file shows the
// command line's message, a seek lands on the exact frame, and the audio
// worklet plays the song's own frames.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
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
  const { readFileSync } = await import('node:fs');
  assert.equal(h.sha256(readFileSync(saved)), h.BUILTIN_SHA256);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a bad file shows the command line\'s message and the song before stays', async () => {
  const { page } = await open();
  const bad = Buffer.from(h.shortSongFile(dir.dir));
  bad.writeUInt32LE(bad.length, bad.length - 4);
  const badPath = path.join(dir.dir, 'broken.img');
  writeFileSync(badPath, bad);
  const expected = h.nativeError(dir.dir, badPath).replace(badPath, 'broken.img');
  await page.setInputFiles('#file', badPath);
  await page.locator('#error').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#error'), expected);
  assert.equal(await page.textContent('#title'), 'Tovrel - Sarnovaquelbind');
  // A good file afterwards replaces the message with the song.
  const good = path.join(dir.dir, 'features.img');
  await page.setInputFiles('#file', good);
  await page.locator('#error').waitFor({ state: 'hidden' });
  assert.equal(await page.textContent('#title'), 'features.img');
  await page.close();
});

test('a seek lands on the exact frame: the worklet plays the native frames from there', async () => {
  const { page, errors } = await open('?capture=3');
  for (const frame of [1234567, 44100 * 60 + 17, 5]) {
    const r = await page.evaluate((f) => window.songplayerPage.offlineCapture(f, 1), frame);
    assert.equal(r.start, frame);
    assert.equal(r.underruns, 0);
    // The offline context renders whole 128-frame quanta: a little more than asked.
    const played = Buffer.from(r.data, 'base64').subarray(0, 44100 * h.WAV_FRAME_BYTES);
    assert.equal(played.length, 44100 * h.WAV_FRAME_BYTES);
    assert.ok(played.equals(framesOf(nativeBuiltin, frame, 44100)), `the worklet's frames from ${frame}`);
    assert.ok(Buffer.from(r.output, 'base64').equals(played), `the offline output from ${frame}`);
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
  assert.deepEqual(errors, []);
  await page.close();
});
