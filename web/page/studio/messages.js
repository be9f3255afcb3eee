// The compiler's messages as the editor marks them: where in its line each
// one points, and the list under the editor.

// The part of `lineText` a message points at: the first word it quotes
// ('x') that the line holds as a word, else the line's text from its first
// non-blank character. {from, to}: character offsets in the line.
export function messageSpan(lineText, message) {
  for (const m of message.matchAll(/'([^'\n]+)'/g)) {
    const word = m[1];
    let at = lineText.indexOf(word);
    while (at >= 0) {
      const before = at === 0 ? ' ' : lineText[at - 1];
      const after = lineText[at + word.length] ?? ' ';
      if (!/[\w.#-]/.test(before) && !/[\w.#-]/.test(after)) return { from: at, to: at + word.length };
      at = lineText.indexOf(word, at + 1);
    }
  }
  const from = lineText.length - lineText.trimStart().length;
  const to = lineText.trimEnd().length;
  return to > from ? { from, to } : { from: 0, to: lineText.length };
}

// The messages of a compile result as one list in line order, each
// {severity: 'error' | 'warning' | 'info', line, message, text}.
export function messageList(result) {
  const list = [
    ...result.errors.map((m) => ({ severity: 'error', ...m })),
    ...result.warnings.map((m) => ({ severity: 'warning', ...m })),
    ...result.notes.map((m) => ({ severity: 'info', ...m })),
  ];
  return list.sort((a, b) => a.line - b.line);
}

// A short status of a compile: "compiled: 3 warnings", "2 errors: the last good version plays".
export function compileStatus(result) {
  const count = (n, what) => `${n} ${what}${n === 1 ? '' : 's'}`;
  if (!result.ok) return `${count(result.errors.length, 'error')}: the last version that compiled plays on`;
  return result.warnings.length ? `compiled, ${count(result.warnings.length, 'warning')}` : 'compiled';
}
