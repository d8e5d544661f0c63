// The screen as text: text mode's 25 rows, read from the machine's cells,
// mirrored in a live region (#screen-text, aria-live) so that screen readers
// read what the program writes (the question, the closing page) and the
// text can be copied. Each row is one element, changed only when its text
// changes, so that a reader is told only what is new. On an upright phone,
// where 80 columns on the picture are too small to read, page.css shows the
// region under the picture at a readable size.
import {current, pc} from './state.js';

const region = document.querySelector('#screen-text');
const rowElements = Array.from({length: 25}, () => region.appendChild(document.createElement('div')));
let shown = '';

// The 25 rows of the current run's text cells, right-trimmed (none between
// runs). The console writes into them in either mode.
function textRows() {
    const instance = current.instance;
    return instance ? instance.UTF8ToString(instance._webTextRows()).split('\n').slice(0, 25) : [];
}

// The rows on the screen: text mode's, none in mode 13h.
export const screenLines = () => pc.mode === 0x13 ? [] : textRows();

// For the tests: the rows, and a cell's character code and attribute, as the machine holds them now.
pc.screenRows = textRows;
pc.screenCell = (row, column) => {
    const instance = current.instance, at = instance._webTextCells() + (row * 80 + column) * 2;
    return {code: instance.HEAPU8[at], attribute: instance.HEAPU8[at + 1]};
};

// The last line the program wrote that is not blank, in either mode.
export function lastLine() {
    return textRows().filter(line => line.trim()).pop()?.trim() ?? '';
}

// The region shows the screen's rows now (none in mode 13h), each without the
// spaces that place it on 80 columns: the region is narrower, and wraps.
export function updateText() {
    const lines = screenLines();
    const text = lines.join('\n');
    if (text === shown) return;
    shown = text;
    rowElements.forEach((row, i) => {
        const line = (lines[i] ?? '').trim();
        if (row.textContent !== line) row.textContent = line;
    });
    region.classList.toggle('blank', !text.trim());
    region.scrollTop = region.scrollHeight;  // the newest rows, as the screen scrolls
}
