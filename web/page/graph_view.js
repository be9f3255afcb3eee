// The machine graph: the layout (graph_layout.js) drawn as SVG in a box the
// listener can zoom and pan (drag, pinch, Ctrl and the wheel, double-click;
// with the box focused the arrow keys move and + - 0 zoom), each machine with
// a meter of its level.
import { layoutGraph, machineLabel, machineTitle, routePath, NODE_PAD_X } from './graph_layout.js';
import { meterFraction, levelDb } from './meters.js';
import { fitTransform, zoomAt, panBy, clampTransform, fittingHeight } from './view_transform.js';

const SVG_NS = 'http://www.w3.org/2000/svg';
const KIND_COLORS = { generator: 'var(--gen)', effect: 'var(--fx)', master: 'var(--master)' };
const METER_HEIGHT = 6;
const ZOOM_STEP = 1.25;
const PAN_STEP = 40;           // box pixels per arrow key
const MARGIN = 4;
const MIN_BOX_HEIGHT = 120;
const MAX_BOX_SHARE = 0.7;      // of the window's height

function make(tag, attrs, text) {
  const e = document.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

export class GraphView {
  // `box`: the focusable element around the SVG; `buttons`: {zoomIn, zoomOut, fit}.
  constructor({ box, svg, buttons, elk, textWidth }) {
    this.box = box;
    this.svg = svg;
    this.elk = elk;
    this.textWidth = textWidth;
    this.content = make('g', {});
    svg.append(this.content);
    this.graph = null;          // placedGraph's result
    this.transform = { scale: 1, x: 0, y: 0 };
    this.meters = [];           // per machine: {rect, width, shown}
    this.request = 0;           // the latest layout asked for
    this.pointers = new Map();
    buttons.zoomIn.addEventListener('click', () => this.zoomBy(ZOOM_STEP));
    buttons.zoomOut.addEventListener('click', () => this.zoomBy(1 / ZOOM_STEP));
    buttons.fit.addEventListener('click', () => this.fit());
    this.listen();
  }

  // Lays out and draws a song's graph (info: the engine's description).
  async show(info) {
    const request = ++this.request;
    this.box.setAttribute('aria-busy', 'true');
    const graph = await layoutGraph(this.elk, info, this.textWidth);
    if (request !== this.request) return;  // a newer song came meanwhile
    this.graph = graph;
    this.draw(info);
    this.box.removeAttribute('aria-busy');
    this.fit();
  }

  draw(info) {
    const g = this.graph;
    const parts = [];
    for (const e of g.edges) {
      const c = e.connection;
      const path = make('path', { class: `edge${c.lost ? ' lost' : ''}`, d: routePath(e.points),
                                  'stroke-width': (0.6 + 2.4 * c.amount / 255).toFixed(2) });
      path.append(make('title', {}, `${c.source} → ${c.destination}: amount ${c.amount} (${(c.amount / 255).toFixed(2)})` +
                                    (c.lost ? `, the signal is lost (${c.lost})` : '')));
      parts.push(path);
    }
    for (const e of g.edges) {
      if (!e.label) continue;
      const l = e.label;
      const label = make('g', { class: 'amount' });
      label.append(make('rect', { x: l.x, y: l.y, width: l.width, height: l.height, rx: 2 }));
      label.append(make('text', { x: l.x + l.width / 2, y: l.y + l.height - 2, 'text-anchor': 'middle' }, l.text));
      parts.push(label);
    }
    this.meters = [];
    for (const m of info.machines) {
      const box = g.nodes.get(m.index);
      const kind = m.index === 0 ? 'master' : m.generator ? 'generator' : 'effect';
      const node = make('g', { class: `node ${kind}`, transform: `translate(${box.x},${box.y})` });
      node.append(make('rect', { class: 'box', width: box.width, height: box.height, rx: 5, fill: KIND_COLORS[kind] }));
      node.append(make('text', { x: NODE_PAD_X, y: 14 }, machineLabel(m)));
      const meterWidth = box.width - 2 * NODE_PAD_X;
      const y = box.height - METER_HEIGHT - 6;
      node.append(make('rect', { class: 'meter-bg', x: NODE_PAD_X, y, width: meterWidth, height: METER_HEIGHT, rx: 2 }));
      const meter = make('rect', { class: 'meter', x: NODE_PAD_X, y, width: 0, height: METER_HEIGHT, rx: 2 });
      node.append(meter);
      const title = make('title', {}, machineTitle(m));
      node.append(title);
      parts.push(node);
      this.meters[m.index] = { rect: meter, width: meterWidth, shown: '0', title, base: title.textContent };
    }
    this.content.replaceChildren(...parts);
  }

  // Each machine's displayed level (1 is full scale; the meter is full from
  // there on and never red: only the master output clips).
  setLevels(levels) {
    for (let m = 0; m < this.meters.length; ++m) {
      const meter = this.meters[m];
      if (!meter) continue;
      const width = (meter.width * meterFraction(levels[m])).toFixed(1);
      if (width === meter.shown) continue;  // an unchanged meter costs no layout
      meter.shown = width;
      meter.rect.setAttribute('width', width);
    }
  }

  // A machine's level in its tooltip (dB), for a look at a quiet moment.
  describeLevels(levels) {
    for (let m = 0; m < this.meters.length; ++m) {
      const meter = this.meters[m];
      if (!meter) continue;
      const db = levelDb(levels[m]);
      meter.title.textContent = `${meter.base}\nlevel ${Number.isFinite(db) ? `${db.toFixed(1)} dB` : 'silent'}`;
    }
  }

  // --- zoom and pan
  size() {
    return { width: this.box.clientWidth, height: this.box.clientHeight };
  }

  contentSize() {
    return { width: this.graph.width, height: this.graph.height };
  }

  // The whole drawing in view, the box as tall as the drawing at its width.
  fit() {
    if (!this.graph) return;
    const height = fittingHeight(this.contentSize(), this.box.clientWidth, MIN_BOX_HEIGHT, this.maxHeight(), MARGIN);
    this.box.style.height = `${height}px`;
    this.apply(fitTransform(this.contentSize(), this.size(), MARGIN));
  }

  // The scale of the fit (at the box's fitting height).
  fitScale() {
    const width = this.box.clientWidth;
    const height = fittingHeight(this.contentSize(), width, MIN_BOX_HEIGHT, this.maxHeight(), MARGIN);
    return fitTransform(this.contentSize(), { width, height }, MARGIN).scale;
  }

  maxHeight() { return Math.max(MIN_BOX_HEIGHT, MAX_BOX_SHARE * innerHeight); }

  // Zooms about a box point (the centre by default). The box grows with the
  // drawing, up to its largest height, so that zooming in on a narrow screen
  // shows more, not a smaller part, of the drawing's height.
  zoomBy(factor, at) {
    if (!this.graph) return;
    const box = this.size();
    const content = this.contentSize();
    let t = zoomAt(this.transform, factor, at || { x: box.width / 2, y: box.height / 2 }, content, box);
    if (t.scale <= this.fitScale() * 1.001) { this.fit(); return; }  // out as far as it goes: the fit
    const height = Math.max(box.height, Math.min(this.maxHeight(), Math.ceil(content.height * t.scale + 2 * MARGIN)));
    if (height !== box.height) {
      this.box.style.height = `${height}px`;
      t = clampTransform({ ...t, y: t.y + (height - box.height) / 2 }, content, this.size());
    }
    this.apply(t);
  }

  panBy(dx, dy) {
    if (this.graph) this.apply(panBy(this.transform, dx, dy, this.contentSize(), this.size()));
  }

  apply(t) {
    this.transform = t;
    this.content.setAttribute('transform', `translate(${t.x.toFixed(2)},${t.y.toFixed(2)}) scale(${t.scale.toFixed(4)})`);
    // Zoomed in, a drag moves the drawing; at the fit it scrolls the page.
    const zoomed = t.scale > this.fitScale() * 1.001;
    this.box.classList.toggle('zoomed', zoomed);
  }

  // After the box changed size: the same zoom, kept in reach (or the fit).
  resize() {
    if (!this.graph) return;
    if (!this.box.classList.contains('zoomed')) this.fit();
    else this.apply(clampTransform(this.transform, this.contentSize(), this.size()));
  }

  listen() {
    const box = this.box;
    const local = (e) => {
      const r = box.getBoundingClientRect();
      return { x: e.clientX - r.left, y: e.clientY - r.top };
    };
    box.addEventListener('wheel', (e) => {
      if (!(e.ctrlKey || e.metaKey)) return;  // a plain wheel scrolls the page
      e.preventDefault();
      this.zoomBy(Math.exp(-e.deltaY * 0.002), local(e));
    }, { passive: false });
    box.addEventListener('dblclick', (e) => this.zoomBy(e.shiftKey ? 1 / 2 : 2, local(e)));
    box.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      this.pointers.set(e.pointerId, local(e));
      box.setPointerCapture(e.pointerId);
    });
    box.addEventListener('pointermove', (e) => {
      const last = this.pointers.get(e.pointerId);
      if (!last) return;
      const now = local(e);
      if (this.pointers.size === 1) {
        this.panBy(now.x - last.x, now.y - last.y);
      } else if (this.pointers.size === 2) {
        const [other] = [...this.pointers].filter(([id]) => id !== e.pointerId).map(([, p]) => p);
        const before = Math.hypot(last.x - other.x, last.y - other.y);
        const after = Math.hypot(now.x - other.x, now.y - other.y);
        if (before > 0) this.zoomBy(after / before, { x: (now.x + other.x) / 2, y: (now.y + other.y) / 2 });
      }
      this.pointers.set(e.pointerId, now);
    });
    const release = (e) => this.pointers.delete(e.pointerId);
    box.addEventListener('pointerup', release);
    box.addEventListener('pointercancel', release);
    box.addEventListener('keydown', (e) => {
      const keys = {
        ArrowLeft: () => this.panBy(PAN_STEP, 0), ArrowRight: () => this.panBy(-PAN_STEP, 0),
        ArrowUp: () => this.panBy(0, PAN_STEP), ArrowDown: () => this.panBy(0, -PAN_STEP),
        '+': () => this.zoomBy(ZOOM_STEP), '=': () => this.zoomBy(ZOOM_STEP), '-': () => this.zoomBy(1 / ZOOM_STEP),
        0: () => this.fit(),
      };
      const action = keys[e.key];
      if (!action || e.altKey || e.ctrlKey || e.metaKey) return;
      e.preventDefault();
      e.stopPropagation();  // the page's own keys (seeking) do not see it
      action();
    });
  }
}
