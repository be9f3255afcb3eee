// The studio in Debian's Chromium: an edit typed in the source is heard from
// the bar being heard, the frames the native render of the edited source
// gives there; a syntax error is marked at its line while the last good
// version plays on; the work survives a reload; the grid and the panel write
// small edits; an image opens as its dumped source; Save gives the source,
// a zip with its waves and the image.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import * as h from './harness.mjs';

const BAR = 18;                 // the drums play from bar 17 of the built-in song
const TICKS_PER_BAR = 32;       // its 8 ticks a beat, 4 beats a bar
const EDITED_LINE = '      toneDecayTime: 70       # 270 ms';

let server, browser, dir;
before(async () => {
  dir = h.scratch();
  for (const wave of ['clap.wav', 'voice.wav']) copyFileSync(path.join(h.root, 'song', wave), path.join(dir.dir, wave));
  server = await h.serve();
  browser = await h.launch();
});
after(async () => {
  await browser?.close();
  server?.close();
  dir?.remove();
});

// `songc` on `text` in the scratch directory: the image, and the frames of bar `bar`.
function native(text, bar) {
  writeFileSync(path.join(dir.dir, 'edited.yaml'), text);
  const songc = path.join(h.nativeBuild, 'songc');
  execFileSync(songc, ['build', 'edited.yaml', '-o', 'edited.img'], { cwd: dir.dir, stdio: 'pipe' });
  execFileSync(songc, ['render', 'edited.yaml', '--from', String(bar), '--to', String(bar), '-o', 'bar.wav'],
               { cwd: dir.dir, stdio: 'pipe' });
  return { image: readFileSync(path.join(dir.dir, 'edited.img')),
           bar: readFileSync(path.join(dir.dir, 'bar.wav')).subarray(h.WAV_HEADER_BYTES) };
}

const studioIdle = (page) => page.evaluate(async () => (await window.songplayerPage.studio()).idle());
const editorText = (page) => page.evaluate(async () => (await window.songplayerPage.studio()).editor.text);
const songBytes = (page) => page.evaluate(() => Array.from(window.songplayerPage.state.song.bytes ?? []));

// Selects `what` on the line `line` of the editor and types `typed` over it.
async function typeOver(page, line, what, typed) {
  await page.evaluate(async ([l, w]) => {
    const view = (await window.songplayerPage.studio()).editor.view;
    const at = view.state.doc.toString().indexOf(l);
    if (at < 0) throw new Error(`no line ${l}`);
    const from = at + l.indexOf(w);
    view.focus();
    view.dispatch({ selection: { anchor: from, head: from + w.length } });
  }, [line, what]);
  await page.keyboard.type(typed);
}

test('a typed edit is heard from the bar being heard; a syntax error is marked while the last good version plays; a reload keeps the work', async () => {
  const { page, errors } = await h.openPage(browser.context, `${server.url}?studio&capture=2`, { width: 1280, height: 800 });
  await studioIdle(page);
  const original = await editorText(page);
  assert.equal(original, readFileSync(path.join(h.root, 'song/builtin.yaml'), 'utf8'));
  const frame = await page.evaluate((t) => window.songplayerPage.state.info.tickFrames[t], (BAR - 1) * TICKS_PER_BAR);
  await page.evaluate((f) => window.songplayerPage.seek(f), frame + 1000);  // inside the bar

  await typeOver(page, EDITED_LINE, '70', '20');
  await studioIdle(page);
  const edited = await editorText(page);
  assert.equal(edited, original.replace(EDITED_LINE, '      toneDecayTime: 20       # 270 ms'));
  const want = native(edited, BAR);
  assert.ok(Buffer.from(await songBytes(page)).equals(want.image), 'the page plays the image songc builds');
  // Played on from the start of the bar being heard.
  await page.waitForFunction(() => !window.songplayerPage.state.seeking);
  assert.equal(await page.evaluate(() => window.songplayerPage.state.seekFrame), frame);
  const before = native(original, BAR).bar;
  const heard = async () => {
    const r = await page.evaluate((f) => window.songplayerPage.offlineCapture(f, 1), frame);
    assert.equal(r.start, frame);
    const played = Buffer.from(r.data, 'base64').subarray(0, 44100 * h.WAV_FRAME_BYTES);
    assert.ok(played.length >= 128 * h.WAV_FRAME_BYTES, 'frames played');
    return played;
  };
  await page.screenshot({ path: h.saveArtefact('studio.png') });
  const played = await heard();
  assert.ok(played.equals(want.bar.subarray(0, played.length)), 'the frames of the edited source\'s bar');
  assert.ok(!played.equals(before.subarray(0, played.length)), 'not the frames before the edit');

  // A syntax error: marked at its line, listed; the last good version plays on.
  await typeOver(page, '    type: DrumSynth', 'DrumSynth', '[DrumSynth');
  await studioIdle(page);
  const line = (await editorText(page)).split('\n').findIndex((l) => l.includes('[DrumSynth')) + 1;
  await page.waitForSelector('.cm-lintRange-error');
  const listed = await page.locator('#studio-messages li.error').allTextContents();
  assert.ok(listed.length >= 1 && listed[0].startsWith(`${line}: `), `listed at line ${line}: ${listed}`);
  assert.equal(await page.getAttribute('#studio-status', 'class'), 'error');
  assert.ok(Buffer.from(await songBytes(page)).equals(want.image), 'the last good version stays');
  const again = await heard();
  const common = Math.min(again.length, played.length);  // how much each capture holds varies
  assert.ok(again.subarray(0, common).equals(played.subarray(0, common)), 'and plays on');

  // A version the worker refuses (bytes that are no song): the last good one
  // stays the song Download WAV renders, and plays on.
  const refused = await page.evaluate(async () => (await window.songplayerPage.studio()).player.replace(
    { bytes: new Uint8Array([1, 2, 3]), name: 'broken.img' }, 1, { solo: [], mute: [] }));
  assert.match(refused, /^error: broken\.img: /);
  assert.ok(Buffer.from(await songBytes(page)).equals(want.image), 'the refused version is not the song');
  assert.equal(await page.evaluate(() => window.songplayerPage.state.seeking), false, 'not left seeking');

  // A reload: the text as it was left (the error too), compiled again.
  const left = await editorText(page);
  await page.reload();
  await page.evaluate(() => window.songplayerPage.loaded());
  await studioIdle(page);
  assert.equal(await editorText(page), left);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a step-grid click, a typed parameter value and undo write small edits; the player gets songc\'s build of each text', async () => {
  const { page, errors } = await h.openPage(browser.context, `${server.url}?studio`, { width: 1280, height: 800 });
  await studioIdle(page);
  await page.click('#studio-builtin');
  await studioIdle(page);
  const original = readFileSync(path.join(h.root, 'song/builtin.yaml'), 'utf8');
  assert.equal(await editorText(page), original);
  const lines = original.split('\n');
  const gridRow1 = lines.indexOf('      four:') + 5;   // after length, grid, the header, row 0
  const expectBuilt = async (text, what) => {
    await studioIdle(page);
    assert.equal(await editorText(page), text, what);
    assert.ok(Buffer.from(await songBytes(page)).equals(native(text, 1).image), `${what}: songc's image`);
  };

  // The grid: drums' "four", row 1's kick (empty) clicked: the column's usual 110.
  await page.evaluate(async () => (await window.songplayerPage.studio()).openGrid('drums', 'four'));
  await page.click('#step-grid-box td.cell[data-row="1"][data-column="0"]');
  const gridText = [...lines.slice(0, gridRow1), '          110          .            .', ...lines.slice(gridRow1 + 1)].join('\n');
  await expectBuilt(gridText, 'the grid click');

  // The panel: drums' toneDecayTime typed; its comment stays.
  await page.click('#machine-panel button.machine-name:text-is("drums")');
  await page.fill('#param-toneDecayTime', '30');
  await page.press('#param-toneDecayTime', 'Enter');
  await expectBuilt(gridText.replace(EDITED_LINE, '      toneDecayTime: 30       # 270 ms'), 'the typed value');

  await page.click('#studio-undo');
  await expectBuilt(gridText, 'undone');

  // The knob dragged over many values: the source gets the one it was let
  // go at (the text box shows it), and one undo takes the whole drag back.
  const knob = await page.locator('#knob-toneDecayTime').boundingBox();
  const y = knob.y + knob.height / 2;
  await page.mouse.move(knob.x + knob.width * 0.1, y);
  await page.mouse.down();
  await page.mouse.move(knob.x + knob.width * 0.9, y, { steps: 12 });
  await page.mouse.move(knob.x + knob.width * 0.75, y, { steps: 6 });
  const value = await page.inputValue('#param-toneDecayTime');  // as the knob shows it
  await page.mouse.up();
  assert.notEqual(value, '70', 'the drag ends on another value than it began with');
  const draggedLine = (await editorText(page)).split('\n').find((l) => l.includes('toneDecayTime'));
  assert.match(draggedLine, new RegExp(`^      toneDecayTime: ${value} +# 270 ms$`), `the value let go at, ${value}`);
  await expectBuilt(gridText.replace(EDITED_LINE, draggedLine), 'the drag');
  assert.equal(await page.inputValue('#param-toneDecayTime'), value, 'the panel shows the text\'s value');
  await page.click('#studio-undo');
  await expectBuilt(gridText, 'the drag undone in one step');
  await page.setViewportSize({ width: 390, height: 844 });
  await page.evaluate(() => document.getElementById('studio').scrollIntoView());
  await page.screenshot({ path: h.saveArtefact('studio-phone.png') });

  // An image opened: songc dump's source and waves, which compile back to
  // it; Save source and Save zip give the text and the waves as they are.
  const image = h.shortSongFile(dir.dir);
  const dumped = path.join(dir.dir, 'dumped');
  execFileSync(path.join(h.nativeBuild, 'songc'), ['dump', path.join(dir.dir, 'features.img'), '-o', dumped], { stdio: 'pipe' });
  await page.setInputFiles('#studio-open', path.join(dir.dir, 'features.img'));
  await page.waitForFunction(() => document.getElementById('studio-name').textContent === 'features.yaml');
  await studioIdle(page);
  const source = readFileSync(path.join(dumped, 'features.yaml'), 'utf8');
  assert.equal(await editorText(page), source);
  assert.ok(Buffer.from(await songBytes(page)).equals(image), 'the dumped source compiles to the image opened');
  const saved = async (button) => {
    const download = page.waitForEvent('download', { timeout: 0 });
    await page.click(button);
    const file = await download;
    const to = path.join(dir.dir, file.suggestedFilename());
    await file.saveAs(to);
    return to;
  };
  assert.equal(readFileSync(await saved('#studio-save-source'), 'utf8'), source);
  const zip = await saved('#studio-save-zip');
  const listed = execFileSync('/usr/bin/python3', ['-c', `import sys, zipfile, hashlib
for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.filename, hashlib.sha256(zipfile.ZipFile(sys.argv[1]).read(i)).hexdigest())`, zip]);
  const expected = ['features.yaml', ...readdirSync(dumped).filter((f) => f !== 'features.yaml').sort()]
    .map((f) => `${f} ${h.sha256(readFileSync(path.join(dumped, f)))}`);
  assert.deepEqual(listed.toString().trim().split('\n').sort(), expected.sort());
  assert.ok(readFileSync(await saved('#studio-save-image')).equals(image), 'Save image');
  assert.deepEqual(errors, []);
  await page.close();
});
