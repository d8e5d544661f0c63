// The upright phone's text view: 80 columns cannot be read on a phone's
// picture, so the screen's rows are also shown as text at a readable size
// under it, in text mode (page.css shows the view only on an upright phone). It
// is for the eyes: the terminal itself is what screen readers read.
import {pc} from './state.js';
import {screenLines, term} from './terminal.js';

const view = document.querySelector('#text-view');

export function updateTextView() {
    // Each row without the spaces that place it on 80 columns: the view is narrower and wraps.
    const lines = screenLines().map(line => line.trim());
    while (lines.length && !lines[lines.length - 1]) lines.pop();
    const text = lines.join('\n');
    if (view.textContent !== text) {
        view.textContent = text;
        view.scrollTop = view.scrollHeight;  // the newest rows, as the screen scrolls
    }
    view.hidden = !text || pc.mode === 0x13;
}
term.onWriteParsed(updateTextView);
