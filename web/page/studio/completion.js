// Completion in the source editor, from the parameter table: parameter names
// where a key or a grid column goes (in params, automation, unchecked,
// patterns and flow mappings), named values and units after a parameter's
// key, machine types after `type:`.
import { outlineSource } from './source_outline.js';

const UNIT_SUFFIXES = { level: ['%', 'dB'], ms: ['ms', 's'], Hz: ['Hz', 'kHz'], st: ['st'] };

// The machine whose item holds line `line`, or null.
function machineAtLine(outline, line) {
  return outline.machines.find((m) => line >= m.line && line < m.end) ?? null;
}

// The parameter table's entry for a type name.
const typeEntry = (table, typeName) => table?.find((t) => t.typeName === typeName) ?? null;

// What to offer at character `pos` of `text`: {from, options: [{label,
// detail, type}]} or null.
export function completionOptions(text, pos, table) {
  if (!table) return null;
  const before = text.slice(0, pos);
  const line = before.split('\n').length - 1;
  const lineText = before.slice(before.lastIndexOf('\n') + 1);
  const word = /[\w.#-]*$/.exec(lineText)[0];
  const from = pos - word.length;
  const head = lineText.slice(0, lineText.length - word.length);

  if (/^\s*(-\s+)?type:\s*$/.test(head)) {
    return { from, options: table.filter((t) => t.type !== 0).map((t) => ({ label: t.typeName, type: 'class' })) };
  }
  const outline = outlineSource(text);
  const machine = machineAtLine(outline, line);
  const inMaster = !machine && /^\s/.test(lineText) && isUnderMaster(outline.lines, line);
  const entry = machine ? typeEntry(table, machine.type) : inMaster ? table.find((t) => t.type === 0) : null;
  if (!entry) return null;

  // After "name: " (a key in a block or a flow mapping): its values.
  const keyed = /(?:^|[{,]\s*|^\s*(?:-\s+)?)([A-Za-z_]\w*)(?:\.\d+)?:\s*$/.exec(head);
  if (keyed) {
    const param = entry.params.find((p) => p.name === keyed[1]);
    if (!param) return null;
    const options = param.values.map((v) => ({ label: v, type: 'enum', detail: `${param.name} value` }));
    if (/^\d+(\.\d*)?$/.test(word) || word === '') {
      for (const suffix of UNIT_SUFFIXES[param.unit] ?? []) {
        options.push({ label: `${word || '0'}${suffix}`, type: 'unit', detail: `${param.name} in ${suffix}` });
      }
    }
    if (param.kind === 'note') options.push({ label: 'off', type: 'keyword', detail: 'a note off' });
    return options.length ? { from, options } : null;
  }
  // A key or a grid column: the parameter names.
  const atKey = /^\s*(-\s+)?$/.test(head) || /[{,]\s*$/.test(head) || /^\s*[\w.]+(\s+[\w.]+)*\s+$/.test(head);
  if (!atKey) return null;
  return {
    from,
    options: entry.params.map((p) => ({
      label: p.name, type: 'property',
      detail: [p.unit && unitLabel(p.unit), p.values.length ? p.values.slice(0, 4).join(' ') + (p.values.length > 4 ? ' …' : '') : '',
               p.perTrack ? 'per track' : ''].filter(Boolean).join(', ') || `${p.min}..${p.max}`,
    })),
  };
}

const unitLabel = (unit) => ({ level: '% or dB', ms: 'ms or s', Hz: 'Hz', st: 'st' })[unit] ?? '';

// True when line `line` lies in the top-level `master:` section.
function isUnderMaster(lines, line) {
  for (let i = line; i >= 0; --i) {
    if (/^\S/.test(lines[i]) && !lines[i].startsWith('#')) return /^master:/.test(lines[i]);
  }
  return false;
}

// CodeMirror's completion source over completionOptions.
export function completionsAt(context, table) {
  const found = completionOptions(context.state.doc.toString(), context.pos, table);
  if (!found) return null;
  if (found.from === context.pos && !context.explicit && found.options.every((o) => o.type === 'property')) return null;
  return { from: found.from, options: found.options, validFor: /^[\w.#-]*$/ };
}
