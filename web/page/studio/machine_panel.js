// The machine panel: the song's machines, each with Solo and Mute (as the
// command line's --solo and --mute), and every parameter of the selected one
// by name, unit and value. Dragging a knob or typing a value writes it into
// the source: the machine's `params` (its first row), or with Shift held an
// automation point at the bar being heard. A knob's drag is one edit: its
// values are written as it moves, and its end is told (onDragEnd).
import { flowEntries, withoutComment, indentOf } from './source_outline.js';

// The cells a machine's `params` write: Map of name -> cell text.
export function paramCells(outline, machine) {
  const cells = new Map();
  const params = machine.keys.get('params');
  if (!params) return cells;
  const lines = outline.lines;
  if (params.value.startsWith('{')) {
    for (const e of flowEntries(params.value)?.entries ?? []) cells.set(e.key, e.value);
    return cells;
  }
  const indent = params.end > params.line + 1 ? indentOf(lines[params.line + 1]) : 0;
  for (let i = params.line + 1; i < params.end; ++i) {
    const m = /^\s*([A-Za-z_][\w.-]*)\s*:\s*(.*?)\s*$/.exec(withoutComment(lines[i]));
    if (m && indentOf(lines[i]) === indent) cells.set(m[1], m[2]);
  }
  return cells;
}

// The byte a cell writes, by the parameter's own spellings (its `cells`: a
// number, a name); null for a cell written with a unit or a note.
export function cellByte(param, cell) {
  if (cell === undefined || cell === '') return null;
  const i = param.cells.indexOf(cell);
  if (i >= 0) return i;
  const n = /^0x[0-9a-f]+$/i.test(cell) ? parseInt(cell, 16) : /^\d+$/.test(cell) ? Number(cell) : NaN;
  return Number.isInteger(n) && n >= 0 && n <= 255 ? n : null;
}

export class MachinePanel {
  // `onParam(machineName, paramName, cell, automate, dragging)`: a value to
  // write (`dragging`: from a knob, until onDragEnd()); `onListen(solo,
  // mute)`: machine names; `onSelect(machineName)`.
  constructor(box, { onParam, onDragEnd, onListen, onSelect }) {
    this.box = box;
    this.onParam = onParam;
    this.onDragEnd = onDragEnd;
    this.onListen = onListen;
    this.onSelect = onSelect;
    this.solo = new Set();
    this.mute = new Set();
    this.selected = '';
    this.machines = [];
    this.table = null;
    this.dragging = null;     // the knob being dragged: its parameter's name
  }

  // `machines`: [{name, type (type name)}] in the song's order; `outline`
  // gives the written values; `table` the parameter table.
  show(machines, outline, table) {
    this.machines = machines;
    this.outline = outline;
    this.table = table;
    for (const set of [this.solo, this.mute]) {
      for (const n of [...set]) if (!machines.some((m) => m.name === n)) set.delete(n);
    }
    if (!machines.some((m) => m.name === this.selected)) this.selected = machines[0]?.name ?? '';
    if (this.dragging) return;  // redrawn when the drag ends
    this.draw();
  }

  select(name) {
    if (!this.machines.some((m) => m.name === name)) return;
    this.selected = name;
    this.draw();
    this.onSelect?.(name);
  }

  draw() {
    const box = this.box;
    const focused = document.activeElement && box.contains(document.activeElement) ? document.activeElement.id : null;
    box.replaceChildren();
    const list = document.createElement('ul');
    list.className = 'machine-list';
    for (const m of this.machines) {
      const li = document.createElement('li');
      li.className = m.name === this.selected ? 'selected' : '';
      const pick = document.createElement('button');
      pick.type = 'button';
      pick.className = 'machine-name';
      pick.textContent = m.name;
      pick.title = m.type;
      pick.setAttribute('aria-pressed', String(m.name === this.selected));
      pick.addEventListener('click', () => this.select(m.name));
      li.append(pick);
      for (const [set, label, title] of [[this.solo, 'S', 'Solo'], [this.mute, 'M', 'Mute']]) {
        const b = document.createElement('button');
        b.type = 'button';
        b.className = `listen ${label === 'S' ? 'solo' : 'mute'}`;
        b.id = `${title.toLowerCase()}-${m.name}`;
        b.textContent = label;
        b.title = `${title} ${m.name}`;
        b.setAttribute('aria-label', `${title} ${m.name}`);
        b.setAttribute('aria-pressed', String(set.has(m.name)));
        b.addEventListener('click', () => {
          if (set.has(m.name)) set.delete(m.name); else set.add(m.name);
          this.onListen([...this.solo], [...this.mute]);
          this.draw();
        });
        li.append(b);
      }
      list.append(li);
    }
    box.append(list);
    const machine = this.outline?.machines.find((m) => m.name === this.selected);
    const entry = machine && this.table?.find((t) => t.typeName === machine.type);
    if (!entry) {
      box.append(Object.assign(document.createElement('p'), { className: 'dim', textContent: 'No parameters to show.' }));
      return;
    }
    const written = paramCells(this.outline, machine);
    const params = document.createElement('div');
    params.className = 'params';
    params.setAttribute('role', 'group');
    params.setAttribute('aria-label', `Parameters of ${machine.name}`);
    for (const p of entry.params) {
      if (p.kind !== 'number') continue;
      params.append(this.paramRow(machine.name, p, written.get(p.name)));
    }
    box.append(params);
    if (focused) document.getElementById(focused)?.focus();
  }

  paramRow(machineName, p, cell) {
    const row = document.createElement('div');
    row.className = 'param';
    const byte = cellByte(p, cell);
    const label = document.createElement('label');
    label.textContent = p.name;
    label.htmlFor = `param-${p.name}`;
    const knob = document.createElement('input');
    knob.type = 'range';
    knob.id = `knob-${p.name}`;  // kept focused when the panel is drawn again
    knob.min = String(p.min);
    knob.max = String(p.max);
    knob.value = String(byte ?? p.min);
    knob.setAttribute('aria-label', `${p.name} (drag; Shift: an automation point at this bar)`);
    knob.classList.toggle('unset', cell === undefined);
    const text = document.createElement('input');
    text.type = 'text';
    text.id = `param-${p.name}`;
    text.value = cell ?? '';
    text.placeholder = 'unset';
    text.size = 7;
    const shown = document.createElement('span');
    shown.className = 'shown';
    shown.textContent = byte !== null ? p.shown[byte] : '';
    let shift = false;
    knob.addEventListener('pointerdown', (e) => { shift = e.shiftKey; this.dragging = p.name; });
    knob.addEventListener('keydown', (e) => { shift = e.shiftKey; });
    knob.addEventListener('input', () => {
      const b = Number(knob.value);
      text.value = p.cells[b];
      shown.textContent = p.shown[b];
      this.onParam(machineName, p.name, p.cells[b], shift, true);
    });
    // The drag's end: the studio compiles it and shows the panel again.
    knob.addEventListener('change', () => {
      this.dragging = null;
      this.onDragEnd?.();
    });
    text.addEventListener('change', () => {
      if (text.value.trim()) this.onParam(machineName, p.name, text.value.trim(), false);
    });
    row.append(label, knob, text, shown);
    return row;
  }
}
