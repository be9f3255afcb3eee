// The layout of a song source's text, read line by line as docs/song-format.md
// writes it (and as songc dump writes it): the song header, each machine with
// the lines of its keys, its params, its patterns with their grid lines, its
// arrangement and its automation. The studio finds here where an edit goes;
// what the source means is the compiler's to say. Lines are 0-based indices.

// The indentation of a line (spaces), and whether it holds nothing but a comment.
export const indentOf = (line) => line.length - line.trimStart().length;
const isBlank = (line) => line.trim() === '' || line.trim().startsWith('#');

// The text of a line without a trailing comment: a '#' that starts a word
// (after white space, or at the start) begins a comment; 'C#4' is a note.
export function withoutComment(line) {
  const m = /(^|\s)#/.exec(line);
  return m ? line.slice(0, m.index + m[1].length) : line;
}

// "key: rest" at the start of a (trimmed) line: [key, rest], or null.
function keyOf(text) {
  const m = /^([A-Za-z_][\w.-]*)\s*:(?:\s+|$)(.*)$/.exec(text);
  return m ? [m[1], m[2]] : null;
}

// The lines of a block that starts at `line` with indentation `indent`: up to
// the next non-blank line indented no deeper than `indent` (exclusive end).
function blockEnd(lines, line, indent) {
  let end = line + 1;
  for (let i = line + 1; i < lines.length; ++i) {
    if (isBlank(lines[i])) continue;
    if (indentOf(lines[i]) <= indent) break;
    end = i + 1;
  }
  return end;
}

// The keys of a mapping whose entries are indented `indent`, in [from, to).
function keysAt(lines, from, to, indent) {
  const keys = new Map();
  for (let i = from; i < to; ++i) {
    if (isBlank(lines[i]) || indentOf(lines[i]) !== indent) continue;
    const k = keyOf(lines[i].trim());
    if (k) keys.set(k[0], { line: i, value: withoutComment(k[1]).trim(), end: blockEnd(lines, i, indent) });
  }
  return keys;
}

// A flow mapping's entries "{a: 1, b: 2}": [{key, value, start, end}] with
// the value's character range in `text`; null when `text` is not one.
export function flowEntries(text) {
  const open = text.indexOf('{');
  const close = text.lastIndexOf('}');
  if (open < 0 || close < open) return null;
  const entries = [];
  let i = open + 1;
  while (i < close) {
    let j = i;
    let depth = 0;
    while (j < close && !(depth === 0 && text[j] === ',')) {
      if (text[j] === '[' || text[j] === '{') depth++;
      if (text[j] === ']' || text[j] === '}') depth--;
      j++;
    }
    const part = text.slice(i, j);
    const colon = part.indexOf(':');
    if (colon > 0) {
      const key = part.slice(0, colon).trim();
      const raw = part.slice(colon + 1);
      const lead = raw.length - raw.trimStart().length;
      const value = raw.trim();
      const start = i + colon + 1 + lead;
      entries.push({ key, value, start, end: start + value.length });
    }
    i = j + 1;
  }
  return { entries, open, close };
}

// The cells of a grid line, split at white space and '|', up to a comment:
// [{text, start, end}].
export function gridCells(line) {
  const cells = [];
  const re = /[^\s|]+/g;
  for (let m; (m = re.exec(line));) {
    if (m[0].startsWith('#')) break;
    cells.push({ text: m[0], start: m.index, end: m.index + m[0].length });
  }
  return cells;
}

// A place written as a tick ("512") or a bar and beat ("17:3", "17:3+2",
// bars of four beats, from 1): its tick, or NaN.
export function placeTick(text, ticksPerBeat) {
  const m = /^(\d+):(\d+)(?:\+(\d+))?$/.exec(text.trim());
  if (!m) return /^\d+$/.test(text.trim()) ? Number(text) : NaN;
  return ((Number(m[1]) - 1) * 4 + Number(m[2]) - 1) * ticksPerBeat + Number(m[3] ?? 0);
}

// A length written in bars, beats and ticks ("2 bars", "1 beat 4 ticks"): its
// ticks; null when it is not one (a plain number).
export function lengthTicks(text, ticksPerBeat) {
  const re = /(\d+)\s*(bar|beat|tick)s?\b/g;
  let ticks = 0, found = false;
  for (let m; (m = re.exec(text));) {
    found = true;
    ticks += Number(m[1]) * { bar: 4 * ticksPerBeat, beat: ticksPerBeat, tick: 1 }[m[2]];
  }
  return found ? ticks : null;
}

function readPattern(lines, name, entry, indent, ticksPerBeat) {
  const pattern = { name, line: entry.line, end: entry.end, step: 0, length: 0, header: null, rows: [], gridIndent: 0 };
  let gridLine;
  if (entry.value.startsWith('|')) {
    gridLine = entry.line;
  } else {
    const keys = keysAt(lines, entry.line + 1, entry.end, indent + 2);
    if (keys.has('step')) pattern.step = Number(keys.get('step').value) || 0;
    if (keys.has('length')) pattern.lengthText = keys.get('length').value;
    if (!keys.has('grid') || !keys.get('grid').value.startsWith('|')) return null;
    gridLine = keys.get('grid').line;
    pattern.gridKeyLine = gridLine;
  }
  const gridEnd = blockEnd(lines, gridLine, indentOf(lines[gridLine]));
  for (let i = gridLine + 1; i < gridEnd; ++i) {
    const cells = gridCells(lines[i]);
    if (cells.length === 0) continue;
    if (!pattern.header) {
      pattern.header = { line: i, columns: cells };
      pattern.gridIndent = indentOf(lines[i]);
    } else {
      pattern.rows.push({ line: i, cells });
    }
  }
  if (!pattern.header) return null;
  pattern.gridEnd = gridEnd;
  pattern.ticksPerRow = pattern.step > 0 && ticksPerBeat % pattern.step === 0 ? ticksPerBeat / pattern.step : 1;
  const ticks = pattern.lengthText && lengthTicks(pattern.lengthText, ticksPerBeat);
  pattern.length = (ticks ? Math.floor(ticks / pattern.ticksPerRow) : Number(pattern.lengthText) || 0) || pattern.rows.length;
  delete pattern.lengthText;
  return pattern;
}

// The arrangement's entries written as flow mappings ("- {at: 0, pattern: a,
// times: 4}"): [{line, at, patterns: [...], times, track}].
function readArrange(lines, entry, ticksPerBeat) {
  const out = [];
  for (let i = entry.line + 1; i < entry.end; ++i) {
    const t = withoutComment(lines[i]).trim();
    if (!t.startsWith('-')) continue;
    const flow = flowEntries(t);
    if (!flow) continue;
    const get = (k) => flow.entries.find((e) => e.key === k)?.value;
    const play = get('play');
    const patterns = play ? play.replace(/^\[|\]$/g, '').split(',').map((s) => s.trim()).filter(Boolean)
                          : get('pattern') ? [get('pattern')] : [];
    out.push({ line: i, at: placeTick(get('at') ?? '0', ticksPerBeat) || 0, patterns, times: Number(get('times')) || 1,
               track: Number(get('track')) || 0 });
  }
  return out;
}

// The outline of a source: {lines, song: {beatsPerMinute, ticksPerBeat,
// length}, machines: [{name, type, line, end, indent, keys (Map of key ->
// {line, value, end}), patterns, arrange}]}.
export function outlineSource(text) {
  const lines = text.split('\n');
  const top = keysAt(lines, 0, lines.length, 0);
  const song = { beatsPerMinute: 0, ticksPerBeat: 0, length: 0 };
  if (top.has('song')) {
    const s = top.get('song');
    const nested = keysAt(lines, s.line + 1, s.end, indentOf(lines[s.line + 1] ?? '') || 2);
    const flow = flowEntries(s.value);
    for (const k of Object.keys(song)) {
      const v = nested.get(k)?.value ?? flow?.entries.find((e) => e.key === k)?.value;
      song[k] = Number(v) || 0;
    }
  }
  const machines = [];
  const list = top.get('machines');
  if (list) {
    // The items: "- " lines at the first item's indentation.
    let itemIndent = -1;
    const starts = [];
    for (let i = list.line + 1; i < list.end; ++i) {
      if (isBlank(lines[i])) continue;
      const t = lines[i].trimStart();
      if (!t.startsWith('- ')) continue;
      if (itemIndent < 0) itemIndent = indentOf(lines[i]);
      if (indentOf(lines[i]) === itemIndent) starts.push(i);
    }
    starts.forEach((start, n) => {
      const end = n + 1 < starts.length ? starts[n + 1] : list.end;
      const indent = itemIndent + 2;
      // The item's first key shares the "- " line.
      const keys = keysAt([...lines.slice(0, start), ' '.repeat(indent) + lines[start].trimStart().slice(2),
                           ...lines.slice(start + 1)], start, end, indent);
      const m = { name: keys.get('name')?.value ?? '', type: keys.get('type')?.value ?? '', line: start,
                  end: lastNonBlank(lines, start, end), indent, keys, patterns: [], arrange: [] };
      const p = keys.get('patterns');
      if (p) {
        const pIndent = indent + 2;
        for (const [name, entry] of keysAt(lines, p.line + 1, p.end, pIndent)) {
          const pattern = readPattern(lines, name, entry, pIndent, song.ticksPerBeat);
          if (pattern) m.patterns.push(pattern);
        }
      }
      if (keys.has('arrange')) m.arrange = readArrange(lines, keys.get('arrange'), song.ticksPerBeat);
      machines.push(m);
    });
  }
  return { lines, song, machines };
}

// The exclusive end of [from, to) without its trailing blank and comment lines.
function lastNonBlank(lines, from, to) {
  let end = to;
  while (end > from + 1 && isBlank(lines[end - 1])) end--;
  return end;
}

// The pattern whose grid holds line `line`: {machine, pattern}, or null.
export function patternAtLine(outline, line) {
  for (const machine of outline.machines) {
    for (const pattern of machine.patterns) {
      if (line >= pattern.line && line < pattern.gridEnd) return { machine, pattern };
    }
  }
  return null;
}

// The placement of a pattern heard at `tick` on machine `name`: {machine,
// pattern, start (its first tick), row} or null. Placements play their
// patterns back to back, `times` over.
export function patternAtTick(outline, name, tick) {
  const machine = outline.machines.find((m) => m.name === name);
  if (!machine) return null;
  const byName = new Map(machine.patterns.map((p) => [p.name, p]));
  for (const entry of machine.arrange) {
    let at = entry.at;
    for (let t = 0; t < entry.times; ++t) {
      for (const name of entry.patterns) {
        const pattern = byName.get(name);
        if (!pattern) return null;
        const ticks = pattern.length * pattern.ticksPerRow;
        if (tick >= at && tick < at + ticks) {
          return { machine, pattern, start: at, row: Math.floor((tick - at) / pattern.ticksPerRow) };
        }
        at += ticks;
      }
    }
  }
  return null;
}
