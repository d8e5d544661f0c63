// flicplay: a file opened or dropped is played as keldnfo.000. On the
// intro's page a dropped file is refused (the browser would open it).
import {$, program, say} from './state.js';
import {choose, start, stillChosen} from './runs.js';

// The file's bytes, read in parts with its progress in the status line; null
// when another choice came meanwhile (its reading is then cancelled).
let reading = null;  // the reader of the file being read
async function read(file, ticket) {
    if (!file.stream) return new Uint8Array(await file.arrayBuffer());
    const reader = reading = file.stream().getReader(), parts = [];
    let loaded = 0, shown = -1;
    try {
        for (;;) {
            const part = await reader.read();
            if (!stillChosen(ticket)) return null;
            if (part.done) break;
            parts.push(part.value);
            loaded += part.value.length;
            const percent = Math.floor(100 * loaded / Math.max(loaded, file.size));
            if (percent !== shown) say(`Reading ${file.name}… ${shown = percent} %`);
        }
    } finally {
        if (reading === reader) reading = null;
    }
    const bytes = new Uint8Array(loaded);
    parts.reduce((at, part) => (bytes.set(part, at), at + part.length), 0);
    return bytes;
}

// The first of the files plays once it is read, in place of what plays now.
async function play(files) {
    const file = files && files[0];
    if (!file) return;
    const ticket = choose();
    reading?.cancel().catch(() => {});
    let bytes;
    try {
        bytes = await read(file, ticket);
    } catch {
        if (stillChosen(ticket)) say(`${file.name}: cannot read the file`);
        return;
    }
    const note = files.length > 1 ? `${files.length} files: only the first, ${file.name}, plays.` : '';
    if (bytes) start({name: file.name, bytes}, note, ticket);
}

let dragDepth = 0;
const dragging = on => document.body.classList.toggle('dragging', on && program === 'flicplay');
document.addEventListener('dragenter', () => dragging(++dragDepth > 0));
document.addEventListener('dragleave', () => dragging(--dragDepth > 0));
document.addEventListener('dragover', e => e.preventDefault());
document.addEventListener('drop', e => {
    e.preventDefault();
    dragDepth = 0;
    dragging(false);
    if (program === 'flicplay') play(e.dataTransfer && e.dataTransfer.files);
});
const fileInput = $('#file');
$('#open').addEventListener('click', () => fileInput.click());
fileInput.addEventListener('change', () => {
    play(fileInput.files);
    fileInput.value = '';
});
