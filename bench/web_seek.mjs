// The web player's seeks in headless Chromium: the time from a seek asked
// for while playing to the moment the audio worklet plays the target's first
// frame, before the background pass has covered the song with checkpoints
// (the engine runs from the nearest one it has, or on from where it is) and
// after (every seek starts from a checkpoint a few seconds before its
// target). Each seek's frames are checked against the native render.
//
//   node bench/web_seek.mjs [SEEKS]   (after tools/build-web.sh and npm ci in web/)
//
// Prints the median and the largest time of each kind, the background pass's
// duration and the checkpoints' count and memory.
import { readFileSync } from 'node:fs';
import * as h from '../web/tests/harness.mjs';

const seeks = Number(process.argv[2] || 9);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

const dir = h.scratch();
const native = h.nativeWav(dir.dir);
const server = await h.serve();
const browser = await h.launch();
try {
  const { page } = await h.openPage(browser.context, `${server.url}?capture=1`);
  await page.click('#play');
  const length = await page.evaluate(() => window.songplayerPage.state.info.frames);
  // Targets spread over the song in a fixed order (a 0.61803 step).
  const targets = Array.from({ length: seeks }, (_, k) => Math.floor(((0.5 + 0.61803 * k) % 1) * (length - 441000)));
  const timed = async (target) => {
    const r = await page.evaluate((f) => window.songplayerPage.timedSeek(f), target);
    await page.waitForFunction((f) => { const c = window.songplayerPage.capture(); return c.start === f && c.frames >= 4410; },
                               target, { timeout: 0, polling: 20 });
    const c = await page.evaluate(() => window.songplayerPage.captured());
    const got = Buffer.from(c.data, 'base64');
    const want = native.subarray(h.WAV_HEADER_BYTES + target * h.WAV_FRAME_BYTES, h.WAV_HEADER_BYTES + (target + c.frames) * h.WAV_FRAME_BYTES);
    if (!got.equals(want)) throw new Error(`the frames played after a seek to ${target} are not the song's`);
    return r.ms;
  };
  const passStart = performance.now();
  const early = [];
  for (const t of [Math.floor(length * 0.5), Math.floor(length * 0.9)]) early.push(await timed(t));
  console.log(`Before the background pass: seeks to 50 % and 90 % of the built-in song: ${early.map((ms) => `${(ms / 1000).toFixed(2)} s`).join(', ')}`);
  await page.waitForFunction(() => { const c = window.songplayerPage.coverage(); return c && c.covered >= c.length; },
                             null, { timeout: 0, polling: 250 });
  const coverage = await page.evaluate(() => window.songplayerPage.coverage());
  console.log(`The background pass covered the song in ${((performance.now() - passStart) / 1000).toFixed(1)} s (while playing): ` +
              `${coverage.frames.length} checkpoints, ${(coverage.bytes / 1048576).toFixed(1)} MiB`);
  const after = [];
  for (const t of targets) after.push(await timed(t));
  console.log(`After it: ${seeks} seeks over the song: median ${(median(after) / 1000).toFixed(3)} s, ` +
              `largest ${(Math.max(...after) / 1000).toFixed(3)} s (to the first frame played, device latency not counted)`);
  console.log(`load average ${load()}`);
} finally {
  await browser.close();
  server.close();
  dir.remove();
}
