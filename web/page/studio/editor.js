// The studio's source editor: CodeMirror 6 with YAML highlighting, the undo
// history, the compiler's messages underlined at their lines (the message
// on hover and in the gutter), and completion of parameter names, named
// values and units.
import {
  EditorView, EditorState, basicSetup, yaml, keymap, setDiagnostics, autocompletion, undo, redo, isolateHistory,
} from './codemirror.js';
import { messageSpan } from './messages.js';
import { completionsAt } from './completion.js';

export class SourceEditor {
  // `parent`: the element; `onChange(text, userEdit)` after every change;
  // `onCursor(line)` when the cursor moves to another line (0-based);
  // `paramTable()`: the parameter table for completion (or null).
  constructor(parent, { onChange, onCursor, paramTable }) {
    this.onChange = onChange;
    this.onCursor = onCursor;
    this.cursorLine = -1;
    this.view = new EditorView({
      parent,
      state: this.makeState(''),
    });
    this.paramTable = paramTable;
  }

  makeState(text) {
    return EditorState.create({
      doc: text,
      extensions: [
        basicSetup,
        yaml(),
        EditorState.tabSize.of(2),
        keymap.of([{ key: 'Tab', run: (view) => { view.dispatch(view.state.replaceSelection('  ')); return true; } }]),
        autocompletion({ override: [(context) => completionsAt(context, this.paramTable?.())] }),
        EditorView.updateListener.of((update) => {
          if (update.docChanged) this.onChange?.(update.state.doc.toString(), update.transactions.some((t) => t.isUserEvent('input') || t.isUserEvent('delete') || t.isUserEvent('undo') || t.isUserEvent('redo') || t.isUserEvent('studio')));
          if (update.selectionSet || update.docChanged) {
            const line = update.state.doc.lineAt(update.state.selection.main.head).number - 1;
            if (line !== this.cursorLine || update.docChanged) {
              this.cursorLine = line;
              this.onCursor?.(line);
            }
          }
        }),
        EditorView.contentAttributes.of({ 'aria-label': 'Song source' }),
      ],
    });
  }

  get text() { return this.view.state.doc.toString(); }

  // Replaces the whole text with a fresh history (a file opened).
  load(text) { this.view.setState(this.makeState(text)); }

  // An edit from the studio's grid or panel ({from, to, insert}), undone and
  // redone like typing, each its own step.
  applyChange(change) {
    if (!change) return;
    this.view.dispatch({ changes: change, userEvent: 'studio', annotations: isolateHistory.of('full') });
  }

  undo() { return undo(this.view); }
  redo() { return redo(this.view); }

  // Marks the messages ([{severity, line, message}]) in the text.
  showMessages(list) {
    const doc = this.view.state.doc;
    const diagnostics = list.map((m) => {
      const line = doc.line(Math.min(Math.max(m.line, 1), doc.lines));
      const span = messageSpan(line.text, m.message);
      return { from: line.from + span.from, to: line.from + span.to, severity: m.severity, message: m.message };
    });
    this.view.dispatch(setDiagnostics(this.view.state, diagnostics));
  }

  // Moves the cursor to line `line` (1-based) and shows it.
  goToLine(line) {
    const doc = this.view.state.doc;
    const l = doc.line(Math.min(Math.max(line, 1), doc.lines));
    this.view.dispatch({ selection: { anchor: l.from }, scrollIntoView: true });
    this.view.focus();
  }
}
