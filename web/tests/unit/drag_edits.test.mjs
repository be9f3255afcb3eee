// A knob's drag in the editor's undo history (CodeMirror's own history, from
// npm, with the studio's edits dispatched as the editor does): however many
// values the drag writes, it is one undo step back to where it began, apart
// from the typing before it; each key step of a knob is a step of its own,
// and undoing them gives each value back; the change is the smallest one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorState } from '@codemirror/state';
import { history, isolateHistory, undo, redo, undoDepth } from '@codemirror/commands';
import { DragEdits, minimalChange } from '../../page/studio/drag_edits.js';
import { setParam } from '../../page/studio/source_edits.js';

const SOURCE = `song: {beatsPerMinute: 120, ticksPerBeat: 8, length: 64}
machines:
  - name: drums
    type: DrumSynth
    params:
      toneDecayTime: 70       # 270 ms
      noiseDecayTime: 8
connections:
  - drums -> master
`;

// An editor state with a history, and the commands run on it.
function editor() {
  const e = { state: EditorState.create({ doc: SOURCE, extensions: [history()] }) };
  e.dispatch = (transaction) => { e.state = e.state.update(transaction).state; };
  e.text = () => e.state.doc.toString();
  e.run = (command) => command({ state: e.state, dispatch: (tr) => { e.state = tr.state; } });
  e.drag = new DragEdits();
  // The panel's knob: a value written while dragging (the studio compiles e.drag.text()).
  e.knob = (value) => e.drag.move(e.text(), setParam(e.drag.text(e.text()), 'drums', 'toneDecayTime', value).change);
  e.release = () => {
    const change = e.drag.end(e.text());
    if (change) e.dispatch({ changes: change, userEvent: 'studio', annotations: isolateHistory.of('full') });
  };
  return e;
}

const withDecay = (value, text = SOURCE) => text.replace('toneDecayTime: 70 ', `toneDecayTime: ${value} `);

test('a drag of many values is one undo step back to where it began', () => {
  const e = editor();
  // Typing first: its own step, kept apart from the drag.
  e.dispatch({ changes: { from: SOURCE.indexOf('8\n'), to: SOURCE.indexOf('8\n') + 1, insert: '9' }, userEvent: 'input.type' });
  const typed = e.text();
  for (const value of ['71', '75', '90', '120', '96']) e.knob(value);
  assert.equal(e.drag.text(e.text()), withDecay(96, typed), 'the text compiled follows the knob');
  assert.equal(e.text(), typed, 'the editor\'s text waits for the drag\'s end');
  e.release();
  assert.equal(e.text(), withDecay(96, typed));
  assert.equal(undoDepth(e.state), 2);
  e.run(undo);
  assert.equal(e.text(), typed, 'one undo: back to before the drag');
  e.run(redo);
  assert.equal(e.text(), withDecay(96, typed), 'one redo: the drag\'s last value');
  e.run(undo);
  e.run(undo);
  assert.equal(e.text(), SOURCE, 'then the typing');
});

test('key steps on a knob are a step each; a drag back to where it began leaves no step', () => {
  const e = editor();
  for (const value of ['71', '72']) {
    e.knob(value);
    e.release();
  }
  assert.equal(undoDepth(e.state), 2);
  e.knob('90');
  e.knob('72');
  e.release();
  assert.equal(undoDepth(e.state), 2, 'nothing changed, no step');
  e.run(undo);
  assert.equal(e.text(), withDecay(71), 'an undo after a drag over the same value');
  e.run(undo);
  assert.equal(e.text(), SOURCE);
  assert.equal(e.drag.end(e.text()), null, 'a release without a drag');
  e.knob('99');
  assert.equal(e.drag.end('another text'), null, 'a drag over a text replaced meanwhile is dropped');
});

test('the change between two texts is what lies between their common start and end', () => {
  const cases = [
    ['decay: 70 # ms', 'decay: 120 # ms', { from: 7, to: 8, insert: '12' }],  // "7" -> "12", the 0 shared
    ['abc', 'abc', { from: 3, to: 3, insert: '' }],
    ['aaa', 'aa', { from: 2, to: 3, insert: '' }],
    ['', 'x', { from: 0, to: 0, insert: 'x' }],
    ['x: 5', 'x: 55', { from: 4, to: 4, insert: '5' }],
  ];
  for (const [before, after, change] of cases) {
    assert.deepEqual(minimalChange(before, after), change, `${before} -> ${after}`);
    assert.equal(before.slice(0, change.from) + change.insert + before.slice(change.to), after);
  }
});
