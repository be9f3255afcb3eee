// Shared by the web player's tests: the built site, a local server with the
// cross-origin isolation headers, Debian's Chromium through playwright-core,
// and native renders to compare with.
import { spawn, execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, existsSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const dist = path.join(root, 'web/dist');
// The engine module the Node tests load (songengine.js and .wasm): the site's,
// or another build's (the web stage's build without WebAssembly SIMD).
export const engineModule = process.env.SONGPLAYER_WEB_MODULE || dist;
export const nativeBuild = process.env.SONGPLAYER_NATIVE_BUILD || path.join(root, 'build');
export const artefacts = path.join(root, 'build-web/test-artefacts');
export const CHROMIUM = '/usr/bin/chromium';
export const BUILTIN_SHA256 = 'aaeecfadb7d80ce61a314f19fa5ece8d125bd4afb80f25250e629d4a6276fd03';

export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// A scratch directory, removed by the returned function.
export function scratch() {
  const dir = mkdtempSync(path.join(tmpdir(), 'songplayer-web-'));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// The short test song (every machine type, tempo changes, 8 s): compiled by
// the native songc. Returns the song file's bytes.
export function shortSongFile(dir) {
  const out = path.join(dir, 'features.img');
  execFileSync(path.join(nativeBuild, 'songc'), ['build', path.join(root, 'tests/fixtures/songc/features.yaml'), '-o', out],
               { cwd: path.join(root, 'tests/fixtures/songc'), stdio: 'pipe' });
  return readFileSync(out);
}

// The command line's render of a song file (or the built-in song): the WAV bytes.
export function nativeWav(dir, songFile) {
  const out = path.join(dir, `native-${Date.now()}-${Math.random().toString(36).slice(2)}.wav`);
  const args = ['-render', '-o', out];
  if (songFile) args.push('--song', songFile);
  execFileSync(path.join(nativeBuild, 'songplayer'), args, { cwd: dir, stdio: 'pipe' });
  return readFileSync(out);
}

// What the command line says about a bad song file (its error line).
export function nativeError(dir, songFile) {
  try {
    execFileSync(path.join(nativeBuild, 'songplayer'), ['--song', songFile, '--info'], { cwd: dir, stdio: 'pipe' });
  } catch (e) {
    return e.stderr.toString().trim();
  }
  throw new Error(`songplayer accepted ${songFile}`);
}

// Serves web/dist on a free localhost port, with the cross-origin isolation
// headers unless `plain`; returns {url, close}.
export async function serve({ plain = false } = {}) {
  const server = spawn('/usr/bin/python3', [path.join(root, 'tools/lib/serve_isolated.py'), dist, '0', '-q',
                                            ...(plain ? ['--plain'] : [])],
                       { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (d) => {
      text += d;
      const m = /serving (http:\S+)/.exec(text);
      if (m) resolve(m[1]);
    });
    server.on('exit', (code) => reject(new Error(`the server stopped (${code})`)));
  });
  return { url, close: () => server.kill() };
}

// Debian's Chromium, headless, with a fresh profile.
export async function launch() {
  const { chromium } = await import('playwright-core');
  const profile = scratch();
  const context = await chromium.launchPersistentContext(profile.dir, {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 1280, height: 900 },
  });
  return { context, profile: profile.dir, close: async () => { await context.close(); profile.remove(); } };
}

// Opens the page (at `viewport` size if given); collects its console errors
// and uncaught exceptions.
export async function openPage(context, url, viewport = null) {
  const page = await context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  if (process.env.SHOW_CONSOLE) page.on('console', (m) => console.log('console:', m.type(), m.text()));
  await page.evaluate(() => window.songplayerPage.loaded());
  return { page, errors };
}

export function saveArtefact(name) {
  mkdirSync(artefacts, { recursive: true });
  return path.join(artefacts, name);
}

export const haveChromium = () => existsSync(CHROMIUM);

export const WAV_HEADER_BYTES = 44;
export const WAV_FRAME_BYTES = 4;
