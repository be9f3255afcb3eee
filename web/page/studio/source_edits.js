// Edits written back into a song source's text by the step grid and the
// machine panel: the smallest change that says it, in the layout of
// docs/song-format.md, the rest of the text (comments, alignment, other
// machines) left as it is. Each function takes the text and returns
// {text, change: {from, to, insert}} (the one replaced range, in characters,
// for the editor's undo history), or {error} when the source is not laid out
// in a way the edit can follow (then the edit is for the text editor).
import { outlineSource, flowEntries, gridCells, indentOf, withoutComment } from './source_outline.js';

export const EMPTY_CELL = '.';
const EMPTY_CELLS = new Set(['.', '..', '---', '-']);
export const isEmptyCell = (cell) => EMPTY_CELLS.has(cell);

// The character offset of the start of line `line`.
function lineStart(lines, line) {
  let offset = 0;
  for (let i = 0; i < line; ++i) offset += lines[i].length + 1;
  return offset;
}

// Replaces lines [from, to) with `replacement` (an array of lines).
function replaceLines(text, lines, from, to, replacement) {
  const start = lineStart(lines, from);
  const removed = lines.slice(from, to);
  const endOffset = start + removed.reduce((n, l) => n + l.length + 1, 0);
  const atEnd = to >= lines.length;
  const insert = replacement.map((l) => l + '\n').join('');
  const change = atEnd
    ? { from: start, to: text.length, insert: insert.replace(/\n$/, '') }
    : { from: start, to: endOffset, insert };
  return { text: text.slice(0, change.from) + change.insert + text.slice(change.to), change };
}

const replaceRange = (text, from, to, insert) =>
  ({ text: text.slice(0, from) + insert + text.slice(to), change: { from, to, insert } });

function findMachine(outline, name) {
  return outline.machines.find((m) => m.name === name) ?? null;
}

// --- pattern grids

// The cells of a pattern as a table: {columns: [names], rows: [[cell...]]},
// rows up to the pattern's length (rows the grid leaves out are empty).
export function patternTable(pattern) {
  const columns = pattern.header.columns.map((c) => c.text);
  const rows = [];
  for (let r = 0; r < Math.max(pattern.length, pattern.rows.length); ++r) {
    const written = pattern.rows[r];
    rows.push(columns.map((_, c) => written?.cells[c]?.text ?? EMPTY_CELL));
  }
  return { columns, rows };
}

// A grid line with its cells laid out under the header's columns: each cell
// starts where its column's name starts (or one space after the cell before
// it), and the line's comment is kept.
function layoutRow(header, indent, cells, comment) {
  let line = ' '.repeat(indent);
  cells.forEach((cell, i) => {
    const column = header.columns[i]?.start ?? line.length + 1;
    const at = i === 0 ? indent : Math.max(column, line.length + 1);
    line = line.padEnd(at) + cell;
  });
  if (comment) {
    const commentColumn = Math.max(line.length + 1, comment.column);
    line = line.padEnd(commentColumn) + comment.text;
  }
  return line;
}

// `line` with cell `c` of `cells` replaced by `value`, the other cells where
// they were: the new cell takes the old one's place and the spaces after it
// up to one before the next cell (or the comment). Null when it does not fit.
function replaceCell(line, cells, c, value) {
  const old = cells[c];
  const next = cells[c + 1];
  if (next && old.start + value.length > next.start - 1) return null;
  if (!next) {
    // The last cell: the comment (if any) stays in its column when there is room.
    const comment = commentOf(line);
    let out = line.slice(0, old.start) + value;
    if (comment) out = out.padEnd(Math.max(out.length + 1, comment.column)) + comment.text;
    return out;
  }
  return line.slice(0, old.start) + value.padEnd(next.start - old.start) + line.slice(next.start);
}

function commentOf(line) {
  const body = withoutComment(line);
  if (body.length === line.length) return null;
  const text = line.slice(body.length).trimStart();
  return { text, column: line.length - text.length };
}

// Sets the cell at `row` (0-based, below the header) and column `column`
// (its name, "note.1") of pattern `patternName` of machine `machineName` to
// `value` (a cell's text; '.' empties it). Rows past the grid's last line are
// written out as empty rows up to it.
export function setGridCell(text, machineName, patternName, row, column, value) {
  const outline = outlineSource(text);
  const machine = findMachine(outline, machineName);
  if (!machine) return { error: `no machine '${machineName}' in the source` };
  const pattern = machine.patterns.find((p) => p.name === patternName);
  if (!pattern) return { error: `'${machineName}' has no pattern '${patternName}' with a grid` };
  const c = pattern.header.columns.findIndex((h) => h.text === column);
  if (c < 0) return { error: `pattern '${patternName}' has no column '${column}'` };
  if (row < 0 || row >= Math.max(pattern.length, pattern.rows.length)) {
    return { error: `pattern '${patternName}' has ${pattern.length} rows` };
  }
  const { lines } = outline;
  const width = pattern.header.columns.length;
  if (row < pattern.rows.length) {
    const written = pattern.rows[row];
    const line = lines[written.line];
    const cells = Array.from({ length: width }, (_, i) => written.cells[i]?.text ?? EMPTY_CELL);
    if (cells[c] === value) return { text, change: null };
    cells[c] = value;
    const old = written.cells[c];
    const edited = old ? replaceCell(line, written.cells, c, value) : null;
    return replaceLines(text, lines, written.line, written.line + 1,
                        [edited ?? layoutRow(pattern.header, pattern.gridIndent, cells, commentOf(line))]);
  }
  // A row past the last written line: empty rows up to it.
  const added = [];
  for (let r = pattern.rows.length; r <= row; ++r) {
    const cells = Array.from({ length: width }, () => EMPTY_CELL);
    if (r === row) cells[c] = value;
    added.push(layoutRow(pattern.header, pattern.gridIndent, cells, null));
  }
  const after = pattern.rows.length ? pattern.rows[pattern.rows.length - 1].line + 1 : pattern.header.line + 1;
  return insertLines(text, lines, after, added);
}

function insertLines(text, lines, at, added) {
  const start = lineStart(lines, at);
  if (at >= lines.length) {
    const insert = (text.endsWith('\n') || text === '' ? '' : '\n') + added.join('\n');
    return replaceRange(text, text.length, text.length, insert);
  }
  return replaceRange(text, start, start, added.map((l) => l + '\n').join(''));
}

// --- parameters

// Writes `name: value` into the machine's `params` (its first row): the
// entry's value replaced (its comment kept), or a new entry at the end of
// the params (block or flow style as they are written), or a new `params`
// block after the machine's head keys.
export function setParam(text, machineName, name, value) {
  const outline = outlineSource(text);
  const machine = findMachine(outline, machineName);
  if (!machine) return { error: `no machine '${machineName}' in the source` };
  const { lines } = outline;
  const params = machine.keys.get('params');
  const itemLine = (i) => (i === machine.line ? ' '.repeat(machine.indent) + lines[i].trimStart().slice(2) : lines[i]);
  if (params && params.value.startsWith('{')) {
    const line = itemLine(params.line);
    const flow = flowEntries(line);
    const shift = lines[params.line].length - line.length;
    const from0 = lineStart(lines, params.line) + shift;
    const entry = flow.entries.find((e) => e.key === name);
    if (entry) return replaceRange(text, from0 + entry.start, from0 + entry.end, value);
    const before = line.slice(0, flow.close).trimEnd();
    const sep = flow.entries.length ? ', ' : '';
    return replaceRange(text, from0 + before.length, from0 + flow.close, `${sep}${name}: ${value}`);
  }
  if (params && params.value === '') {
    const indent = params.end > params.line + 1 ? indentOf(lines[params.line + 1]) : machine.indent + 2;
    for (let i = params.line + 1; i < params.end; ++i) {
      const body = withoutComment(lines[i]);
      const m = /^(\s*)([A-Za-z_][\w.-]*)(\s*:\s*)(\S.*?)?\s*$/.exec(body);
      if (m && m[2] === name && indentOf(lines[i]) === indent) {
        const from = lineStart(lines, i) + m[1].length + m[2].length + m[3].length;
        return replaceRange(text, from, from + (m[4] ?? '').length, value);
      }
    }
    // After the last entry (before the comments and blank lines that follow it).
    let last = params.line;
    for (let i = params.line + 1; i < params.end; ++i) if (withoutComment(lines[i]).trim()) last = i;
    return insertLines(text, lines, last + 1, [`${' '.repeat(indent)}${name}: ${value}`]);
  }
  if (params) return { error: `the params of '${machineName}' are not written as a mapping the studio can follow` };
  // No params yet: a block after the head keys (name, type, start, end, tracks, rows).
  let after = machine.line;
  for (const key of ['name', 'type', 'start', 'end', 'tracks', 'rows']) {
    const k = machine.keys.get(key);
    if (k) after = Math.max(after, k.end - 1);
  }
  const pad = ' '.repeat(machine.indent);
  return insertLines(text, lines, after + 1, [`${pad}params:`, `${pad}  ${name}: ${value}`]);
}

// --- automation

// Writes an automation point `tick: value` for parameter `name`: into the
// parameter's flow mapping under `automation` (in tick order, replacing a
// point at the same tick), or a new entry `name: {tick: value}`, or a new
// `automation` block at the end of the machine.
export function setAutomationPoint(text, machineName, name, tick, value) {
  const outline = outlineSource(text);
  const machine = findMachine(outline, machineName);
  if (!machine) return { error: `no machine '${machineName}' in the source` };
  const { lines } = outline;
  const automation = machine.keys.get('automation');
  const point = `${tick}: ${value}`;
  if (automation && automation.value === '') {
    const indent = automation.end > automation.line + 1 ? indentOf(lines[automation.line + 1]) : machine.indent + 2;
    for (let i = automation.line + 1; i < automation.end; ++i) {
      const m = /^(\s*)([A-Za-z_][\w.-]*)\s*:\s*(\{.*)$/.exec(withoutComment(lines[i]).trimEnd());
      if (!m || m[2] !== name || indentOf(lines[i]) !== indent) continue;
      const flow = flowEntries(lines[i]);
      if (!flow) break;
      const from0 = lineStart(lines, i);
      const same = flow.entries.find((e) => e.key === String(tick));
      if (same) return replaceRange(text, from0 + same.start, from0 + same.end, String(value));
      // In tick order among single ticks (a range "a..b" counts by its first tick).
      const first = (key) => Number(key.split('..')[0]);
      const next = flow.entries.find((e) => first(e.key) > tick);
      if (next) {
        const keyStart = lines[i].lastIndexOf(next.key, next.start);
        return replaceRange(text, from0 + keyStart, from0 + keyStart, `${point}, `);
      }
      const before = lines[i].slice(0, flow.close).trimEnd();
      return replaceRange(text, from0 + before.length, from0 + flow.close, `${flow.entries.length ? ', ' : ''}${point}`);
    }
    let last = automation.line;
    for (let i = automation.line + 1; i < automation.end; ++i) if (withoutComment(lines[i]).trim()) last = i;
    return insertLines(text, lines, last + 1, [`${' '.repeat(indent)}${name}: {${point}}`]);
  }
  if (automation) return { error: `the automation of '${machineName}' is not written as a mapping the studio can follow` };
  const pad = ' '.repeat(machine.indent);
  return insertLines(text, lines, machine.end, [`${pad}automation:`, `${pad}  ${name}: {${point}}`]);
}

export { gridCells };
