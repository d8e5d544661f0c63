// flicplay: a file opened or dropped is played as keldnfo.000. On the
// intro's page a dropped file is refused (the browser would open it).
import {$, program, say} from './state.js';
import {start} from './runs.js';

async function play(files) {
    const file = files && files[0];
    if (!file) return;
    let bytes;
    try {
        bytes = new Uint8Array(await file.arrayBuffer());
    } catch {
        say(`${file.name}: cannot read the file`);
        return;
    }
    start({name: file.name, bytes}, files.length > 1 ? `${files.length} files: only the first, ${file.name}, plays.` : '');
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
