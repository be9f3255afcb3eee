// The step grid: one pattern of the source as a table of cells. A click on a
// cell toggles a hit (number columns: empty <-> the column's usual value) or
// writes the current note (note columns); with the grid focused the keys
// enter notes tracker-style. Every change goes back into the source text
// through `onEdit(row, column, cell)`.
import { patternTable, isEmptyCell } from './source_edits.js';

// Tracker keys: two rows of a piano keyboard, the lower octave on z s x d c v
// g b h n j m, the upper one on q 2 w 3 e r 5 t 6 y 7 u.
const LOWER = ['z', 's', 'x', 'd', 'c', 'v', 'g', 'b', 'h', 'n', 'j', 'm'];
const UPPER = ['q', '2', 'w', '3', 'e', 'r', '5', 't', '6', 'y', '7', 'u'];
const NAMES = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
export const OFF_KEY = '1';
export const MIN_OCTAVE = 0;
export const MAX_OCTAVE = 9;

// The note a key enters at `octave` ("C-4", "F#5"), or null for another key.
export function noteForKey(key, octave) {
  const k = key.toLowerCase();
  let i = LOWER.indexOf(k);
  let o = octave;
  if (i < 0) {
    i = UPPER.indexOf(k);
    o = octave + 1;
  }
  if (i < 0 || o > 15) return null;
  return `${NAMES[i]}${o}`;
}

// The value a click writes into an empty cell of a number column: the most
// common value the column holds, else `fallback`.
export function usualValue(cells, fallback) {
  const counts = new Map();
  for (const c of cells) if (!isEmptyCell(c)) counts.set(c, (counts.get(c) ?? 0) + 1);
  let best = fallback, n = 0;
  for (const [c, k] of counts) if (k > n) { best = c; n = k; }
  return best;
}

export class StepGrid {
  constructor(box, { onEdit, kindOf }) {
    this.box = box;
    this.onEdit = onEdit;
    this.kindOf = kindOf;     // column name -> 'note' | 'number' | 'wave'
    this.pattern = null;
    this.table = null;
    this.cursor = { row: 0, column: 0 };
    this.octave = 4;
    this.lastNote = 'C-4';
    box.tabIndex = 0;
    box.addEventListener('keydown', (e) => this.onKey(e));
  }

  // Shows `pattern` (from the outline) of machine `machineName`.
  show(machineName, pattern) {
    this.machineName = machineName;
    this.pattern = pattern;
    this.table = pattern ? patternTable(pattern) : null;
    this.cursor.row = Math.min(this.cursor.row, Math.max(0, (this.table?.rows.length ?? 1) - 1));
    this.cursor.column = Math.min(this.cursor.column, Math.max(0, (this.table?.columns.length ?? 1) - 1));
    this.draw();
  }

  draw() {
    const box = this.box;
    box.replaceChildren();
    if (!this.table) {
      box.textContent = 'No pattern with a grid: pick one, or put the cursor in a grid in the source.';
      return;
    }
    const { columns, rows } = this.table;
    const head = document.createElement('div');
    head.className = 'grid-head';
    head.textContent = `${this.machineName} · ${this.pattern.name} · ${rows.length} rows` +
      `${this.pattern.ticksPerRow > 1 ? ` of ${this.pattern.ticksPerRow} ticks` : ''} · octave ${this.octave}`;
    const table = document.createElement('table');
    table.className = 'grid';
    table.setAttribute('role', 'grid');
    table.setAttribute('aria-label', `Pattern ${this.pattern.name}`);
    const tr0 = table.insertRow();
    tr0.insertCell().textContent = '';
    for (const c of columns) {
      const th = document.createElement('th');
      th.textContent = c;
      tr0.append(th);
    }
    rows.forEach((cells, r) => {
      const tr = table.insertRow();
      const n = tr.insertCell();
      n.className = 'row-number';
      n.textContent = String(r);
      cells.forEach((cell, c) => {
        const td = tr.insertCell();
        td.dataset.row = String(r);
        td.dataset.column = String(c);
        td.className = `cell ${isEmptyCell(cell) ? 'empty' : 'hit'}` +
          (r === this.cursor.row && c === this.cursor.column ? ' cursor' : '');
        td.textContent = isEmptyCell(cell) ? '·' : cell;
        td.addEventListener('click', () => this.click(r, c));
      });
    });
    box.append(head, table);
  }

  click(row, column) {
    this.cursor = { row, column };
    const name = this.table.columns[column];
    const cell = this.table.rows[row][column];
    const kind = this.kindOf(name);
    let value;
    if (!isEmptyCell(cell)) value = '.';
    else if (kind === 'note') value = this.lastNote;
    else value = usualValue(this.table.rows.map((r) => r[column]), kind === 'wave' ? '0' : '200');
    this.onEdit(row, name, value);
  }

  onKey(e) {
    if (!this.table || e.ctrlKey || e.metaKey || e.altKey) return;
    const { rows, columns } = this.table;
    const move = (dr, dc) => {
      this.cursor.row = Math.max(0, Math.min(rows.length - 1, this.cursor.row + dr));
      this.cursor.column = Math.max(0, Math.min(columns.length - 1, this.cursor.column + dc));
      this.draw();
    };
    const name = columns[this.cursor.column];
    const write = (value) => {
      this.onEdit(this.cursor.row, name, value);
      this.cursor.row = Math.min(rows.length - 1, this.cursor.row + 1);
    };
    const keys = {
      ArrowUp: () => move(-1, 0), ArrowDown: () => move(1, 0), ArrowLeft: () => move(0, -1), ArrowRight: () => move(0, 1),
      PageUp: () => { this.octave = Math.min(MAX_OCTAVE, this.octave + 1); this.draw(); },
      PageDown: () => { this.octave = Math.max(MIN_OCTAVE, this.octave - 1); this.draw(); },
      Delete: () => write('.'), Backspace: () => write('.'), '.': () => write('.'),
      ' ': () => this.click(this.cursor.row, this.cursor.column),
    };
    if (keys[e.key]) {
      e.preventDefault();
      e.stopPropagation();
      keys[e.key]();
      return;
    }
    if (this.kindOf(name) !== 'note') return;
    const note = noteForKey(e.key, this.octave);
    if (note || e.key === OFF_KEY) {
      e.preventDefault();
      e.stopPropagation();
      if (note) this.lastNote = note;
      write(note ?? 'off');
    }
  }
}
