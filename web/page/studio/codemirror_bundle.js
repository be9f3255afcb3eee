// The parts of CodeMirror 6 the studio's editor uses, bundled by esbuild
// into studio/codemirror.js (tools/build-web.sh): one file with no bare
// module names, which browsers cannot resolve by themselves.
export { EditorView, keymap, hoverTooltip } from '@codemirror/view';
export { EditorState, Compartment, Transaction } from '@codemirror/state';
export { basicSetup } from 'codemirror';
export { yaml } from '@codemirror/lang-yaml';
export { setDiagnostics, lintGutter } from '@codemirror/lint';
export { autocompletion, completeFromList } from '@codemirror/autocomplete';
export { undo, redo, undoDepth, redoDepth, isolateHistory } from '@codemirror/commands';
