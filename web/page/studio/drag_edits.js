// One drag of a knob as one edit: the values it writes while it moves make
// a text of their own (compiled and heard when the drag pauses), and only
// its end puts the whole change into the editor, as one undo step back to
// where it began. (Changes kept out of the editor's undo history while they
// overlap changes in it would garble those: an undo of an earlier edit of
// the same value would insert instead of replace.)

// The smallest change ({from, to, insert}) that makes `before` into
// `after`: what lies between their common start and common end.
export function minimalChange(before, after) {
  let start = 0;
  const shorter = Math.min(before.length, after.length);
  while (start < shorter && before[start] === after[start]) ++start;
  let end = 0;
  while (end < shorter - start && before[before.length - 1 - end] === after[after.length - 1 - end]) ++end;
  return { from: start, to: before.length - end, insert: after.slice(start, after.length - end) };
}

const applyChange = (text, { from, to, insert }) => text.slice(0, from) + insert + text.slice(to);

export class DragEdits {
  constructor() {
    this.before = null;  // the editor's text when the drag began; null between drags
    this.current = null; // the text with the drag's values
  }

  get dragging() { return this.before !== null; }

  // The text the source is now: the drag's while it lasts, else `editorText`.
  text(editorText) { return this.dragging ? this.current : editorText; }

  // A value written while dragging: `change` on text(editorText). Returns
  // the drag's text.
  move(editorText, change) {
    if (!this.dragging) this.before = this.current = editorText;
    if (change) this.current = applyChange(this.current, change);
    return this.current;
  }

  // The drag's end, the editor's text being `editorText`: the change to
  // make in it; null when there was no drag, it ended where it began, or
  // the editor's text changed meanwhile (a file opened: the drag is dropped).
  end(editorText) {
    const { before, current } = this;
    this.before = this.current = null;
    return before === null || before === current || before !== editorText ? null : minimalChange(before, current);
  }
}
