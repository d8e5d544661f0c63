// The terminal: 80 x 25 in the VGA's sixteen colours (xterm.js), fitted to
// the monitor's box.
import {pc} from './state.js';

export const terminalBox = document.querySelector('#terminal');

const vga = ['#000000', '#aa0000', '#00aa00', '#aa5500', '#0000aa', '#aa00aa', '#00aaaa', '#aaaaaa',
             '#555555', '#ff5555', '#55ff55', '#ffff55', '#5555ff', '#ff55ff', '#55ffff', '#ffffff'];
const names = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'];
const theme = {background: '#000000', foreground: vga[7], cursor: vga[7]};
names.forEach((name, i) => {
    theme[name] = vga[i];
    theme['bright' + name[0].toUpperCase() + name.slice(1)] = vga[i + 8];
});
export const term = new Terminal({
    cols: 80, rows: 25, scrollback: 1000, theme, disableStdin: true, cursorBlink: true,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Consolas, monospace', fontSize: 16,
    drawBoldTextInBrightColors: true, screenReaderMode: true,
});
term.open(terminalBox);
pc.term = term;
// The terminal takes no keys (the page passes them to the machine): its
// text box is out of the tab order and brings up no soft keyboard.
term.textarea.tabIndex = -1;
term.textarea.readOnly = true;
term.textarea.setAttribute('inputmode', 'none');
const terminalScreen = terminalBox.querySelector('.xterm-screen');  // its 80 x 25 cells

// The smallest font drawn; a narrower box scales the terminal down.
const MinFontSize = 8;
let terminalScale = 1;
export function fitTerminal(width, height) {
    // The cell of the current font, measured, gives the next font size;
    // fonts are not quite linear, so the result is checked and stepped down.
    const cell = () => {
        const box = terminalScreen.getBoundingClientRect(), scale = terminalScale;
        return {width: box.width / scale / 80, height: box.height / scale / 25};
    };
    let size = term.options.fontSize, c = cell();
    if (!c.width) return;
    size = Math.floor(size * Math.min(width / 80 / c.width, height / 25 / c.height));
    size = Math.max(MinFontSize, Math.min(size, 40));
    for (let tries = 0; tries < 4; tries++) {
        if (term.options.fontSize !== size) term.options.fontSize = size;
        c = cell();
        if (size === MinFontSize || (80 * c.width <= width && 25 * c.height <= height)) break;
        size--;
    }
    const scale = Math.min(1, width / (80 * c.width), height / (25 * c.height));
    terminalScale = scale;
    terminalBox.style.transform = scale < 1 ? `scale(${scale})` : '';
    // Shown from its first fit on: the terminal appears at its size, and nothing moves while the page loads.
    terminalBox.classList.add('fitted');
}

// The rows on the screen now, right-trimmed.
export function screenLines() {
    const buffer = term.buffer.active, lines = [];
    for (let i = 0; i < term.rows; i++) lines.push(buffer.getLine(buffer.viewportY + i).translateToString(true));
    return lines;
}

// The last line the program wrote that is not blank.
export function lastLine() {
    const buffer = term.buffer.active;
    for (let i = buffer.length - 1; i >= 0; i--) {
        const line = buffer.getLine(i).translateToString(true).trim();
        if (line) return line;
    }
    return '';
}
