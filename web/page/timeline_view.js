// The arrangement: a row per generator with the ticks it runs, shaded where
// it was heard (by its level when its blocks were played), bar lines, the
// playhead, the bars looped; a click moves there, a drag over the bar ruler
// (the numbers) chooses bars to loop and a click there the whole song again;
// with the canvas focused the arrow keys move a bar back or on.
import { meterFraction } from './meters.js';
import { machineLabel } from './graph_layout.js';
import { dragBars, songBars } from './loop_range.js';

const ROW = 12;
const TOP = 16;
const LABEL_X = 2;
const LABEL_GAP = 6;
const MIN_BAR_LABEL_SPACING = 30;  // CSS pixels between two bar numbers
const FONT = '10px system-ui, sans-serif';
const DRAG_PIXELS = 4;             // a press that moves less is a click

// The tick that song frame `frame` lies in (tickFrames: each tick's first
// frame, and the song's length last).
export function tickAt(tickFrames, frame) {
  let lo = 0, hi = tickFrames.length - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (tickFrames[mid] <= frame) lo = mid; else hi = mid;
  }
  return lo;
}

// Every how many bars a bar gets its number: 1, 2, 4, 8... so that numbers
// stand at least `spacing` pixels apart.
export function barLabelEvery(pixelsPerBar, spacing = MIN_BAR_LABEL_SPACING) {
  let every = 1;
  while (every * pixelsPerBar < spacing && every < 1 << 20) every *= 2;
  return every;
}

// The heard activity is kept per cell of a beat (the song's first tempo).
export const cellTicks = (info) => Math.max(1, info.ticksPerBeat);
export const barTicks = (info) => Math.max(1, info.ticksPerBeat * 4);

export class TimelineView {
  constructor(canvas, { seek, position, loopBars }) {
    this.canvas = canvas;
    this.seek = seek;            // seek(frame)
    this.position = position;    // () => the frame being heard
    this.loopBars = loopBars;    // loopBars({first, last} or null): bars chosen to loop, or the whole song
    this.info = null;
    this.activity = null;        // per machine (generators): peak per cell
    this.geometry = null;
    this.playheadTick = -1;
    this.dirty = false;
    this.loop = null;            // the bars looped
    this.drag = null;            // a press on the ruler: {x, tick, moved, bars (dragged over so far)}
    canvas.addEventListener('pointerdown', (e) => this.press(e));
    canvas.addEventListener('pointermove', (e) => this.move(e));
    canvas.addEventListener('pointerup', (e) => this.release(e));
    canvas.addEventListener('pointercancel', () => { this.drag = null; this.draw(); });
    canvas.addEventListener('click', (e) => this.click(e));
    canvas.addEventListener('keydown', (e) => this.key(e));
  }

  // The bars shown as looped ({first, last}) or null.
  setLoop(bars) {
    this.loop = bars;
    this.draw();
  }

  show(info) {
    this.info = info;
    const cells = Math.ceil(info.totalTicks / cellTicks(info));
    this.activity = info.machines.map((m) => (m.generator ? new Float32Array(cells) : null));
    this.draw();
  }

  // The levels of a block that was heard, from song frame `frame` on.
  recordHeard(frame, levels) {
    const info = this.info;
    if (!info || info.frames === 0) return;
    const cell = Math.floor(tickAt(info.tickFrames, frame) / cellTicks(info));
    for (let m = 1; m < levels.length; ++m) {
      const a = this.activity[m];
      if (a && cell < a.length && levels[m] > a[cell]) { a[cell] = levels[m]; this.dirty = true; }
    }
  }

  draw() {
    const info = this.info;
    if (!info) return;
    const canvas = this.canvas;
    const g = canvas.getContext('2d');
    const generators = info.machines.filter((m) => m.generator);
    const cssHeight = TOP + generators.length * ROW + 4;
    canvas.style.height = `${cssHeight}px`;
    const cssWidth = Math.max(200, canvas.clientWidth);  // the page's width for it (CSS: 100%)
    const scale = window.devicePixelRatio || 1;
    if (canvas.width !== Math.round(cssWidth * scale) || canvas.height !== Math.round(cssHeight * scale)) {
      canvas.width = Math.round(cssWidth * scale);
      canvas.height = Math.round(cssHeight * scale);
    }
    g.setTransform(scale, 0, 0, scale, 0, 0);
    g.clearRect(0, 0, cssWidth, cssHeight);
    g.font = FONT;
    // The names' column: as wide as the longest name, at most a third of the width.
    const widest = Math.max(20, ...generators.map((m) => g.measureText(machineLabel(m)).width));
    const labelWidth = Math.min(cssWidth / 3, LABEL_X + Math.ceil(widest) + LABEL_GAP);
    const span = cssWidth - labelWidth - 4;
    const total = Math.max(1, info.totalTicks);
    const x = (tick) => labelWidth + span * tick / total;
    const bar = barTicks(info);
    const loop = this.drag?.bars ?? this.loop;
    if (loop) {
      const from = x(Math.min(total, (loop.first - 1) * bar)), to = x(Math.min(total, loop.last * bar));
      g.fillStyle = 'rgba(92, 200, 255, 0.12)';
      g.fillRect(from, TOP - 2, to - from, cssHeight);
      g.fillStyle = 'rgba(92, 200, 255, 0.55)';
      g.fillRect(from, 0, to - from, TOP - 3);
    }
    const every = barLabelEvery(span * bar / total);
    for (let n = 0, t = 0; t < info.totalTicks; ++n, t += bar) {
      g.fillStyle = n % every === 0 ? '#39414f' : '#23272f';
      g.fillRect(Math.floor(x(t)), TOP - 2, 1, cssHeight);
      if (n % every === 0) { g.fillStyle = '#9aa0ab'; g.fillText(String(n + 1), x(t) + 2, 10); }
    }
    const cell = cellTicks(info);
    generators.forEach((m, row) => {
      const y = TOP + row * ROW;
      g.fillStyle = '#9aa0ab';
      g.save();
      g.beginPath();
      g.rect(0, y, labelWidth - LABEL_GAP, ROW);
      g.clip();
      g.fillText(machineLabel(m), LABEL_X, y + 9);
      g.restore();
      g.fillStyle = '#2e3542';
      const from = Math.max(0, m.startTick), to = Math.min(info.totalTicks, m.endTick + 1);
      if (to > from) g.fillRect(x(from), y + 1, x(to) - x(from), ROW - 2);
      const a = this.activity[m.index];
      for (let c = 0; c < a.length; ++c) {
        const f = meterFraction(a[c]);
        if (f <= 0) continue;
        g.fillStyle = `rgba(111, 208, 140, ${0.25 + 0.75 * f})`;
        g.fillRect(x(c * cell), y + 1, Math.max(1, x((c + 1) * cell) - x(c * cell)), ROW - 2);
      }
    });
    this.geometry = { labelWidth, span, height: cssHeight, x };
    this.dirty = false;
    this.playheadTick = -1;
  }

  // Redraws when the playhead moved to another tick or new cells were heard.
  update(frame) {
    const info = this.info;
    if (!info || !this.geometry) return;
    const tick = tickAt(info.tickFrames, frame);
    if (tick === this.playheadTick && !this.dirty) return;
    this.draw();
    this.playheadTick = tick;
    const g = this.canvas.getContext('2d');
    g.fillStyle = '#5cc8ff';
    g.fillRect(this.geometry.x(tick), 0, 2, this.geometry.height);
  }

  // The point on the screen (client coordinates) of the bar ruler at tick `tick`.
  rulerPoint(tick) {
    const r = this.canvas.getBoundingClientRect();
    return { x: r.left + this.geometry.x(tick), y: r.top + (TOP - 2) / 2 };
  }

  // The ticks at the pointer's x: `tick` the nearest tick boundary, `within`
  // the tick under it; and whether the pointer is on the bar ruler.
  pointerAt(e) {
    const r = this.canvas.getBoundingClientRect();
    const { labelWidth, span } = this.geometry;
    const ticks = (e.clientX - r.left - labelWidth) / span * this.info.totalTicks;
    return { tick: Math.round(ticks), within: Math.floor(ticks), ruler: e.clientY - r.top < TOP - 2 };
  }

  press(e) {
    if (!this.info || !this.geometry || e.button !== 0) return;
    const at = this.pointerAt(e);
    this.drag = null;
    this.dragEnded = false;
    if (!at.ruler || at.within < 0) return;
    this.drag = { x: e.clientX, tick: Math.min(at.within, this.info.totalTicks - 1), moved: false };
    this.canvas.setPointerCapture?.(e.pointerId);
  }

  // The bars between the press and the pointer, shown as they are dragged.
  move(e) {
    const d = this.drag;
    if (!d) return;
    if (!d.moved && Math.abs(e.clientX - d.x) < DRAG_PIXELS) return;
    d.moved = true;
    d.bars = this.dragged(e);
    this.draw();
  }

  release(e) {
    const d = this.drag;
    if (!d?.moved) return;  // a click: click() acts
    const bars = this.dragged(e);
    this.drag = null;
    this.dragEnded = true;  // the click that follows is the drag's
    this.loopBars(bars);
  }

  dragged(e) {
    const info = this.info;
    const tick = Math.max(0, Math.min(info.totalTicks - 1, this.pointerAt(e).within));
    return dragBars(this.drag.tick, tick, barTicks(info), songBars(info.totalTicks, barTicks(info)));
  }

  click(e) {
    const info = this.info, geo = this.geometry;
    if (!info || !geo) return;
    const wasDrag = this.dragEnded;
    this.dragEnded = false;
    this.drag = null;
    if (wasDrag) return;
    const { tick, ruler } = this.pointerAt(e);
    if (ruler && this.loop) this.loopBars(null);
    if (tick >= 0 && tick <= info.totalTicks) this.seek(info.tickFrames[tick]);
  }

  // Left and Right: the start of the bar before or after the one heard (a
  // bar's first moments count as its start, so that repeated presses go on
  // back); Home and End: the song's start and end.
  key(e) {
    const info = this.info;
    if (!info || e.altKey || e.ctrlKey || e.metaKey) return;
    const bar = barTicks(info);
    const tick = tickAt(info.tickFrames, this.position());
    const barStart = Math.floor(tick / bar) * bar;
    let target;
    if (e.key === 'ArrowLeft') target = tick - barStart <= 1 ? barStart - bar : barStart;
    else if (e.key === 'ArrowRight') target = barStart + bar;
    else if (e.key === 'Home') target = 0;
    else if (e.key === 'End') target = info.totalTicks;
    else return;
    e.preventDefault();
    e.stopPropagation();
    this.seek(info.tickFrames[Math.max(0, Math.min(info.totalTicks, target))]);
  }
}
