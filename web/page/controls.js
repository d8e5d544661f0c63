// The page's controls around the monitor: full screen and the screenshot.
import {$, monitor, pc, program} from './state.js';
import {pictureShot} from './picture.js';
import {screenLines} from './text.js';
import {lastPointer} from './touch.js';

// ---- Full screen: the whole page, so the status and Run again show too ----
const fullButton = $('#full-screen');
function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(() => {});
}
// A double tap is two keys, not full screen.
monitor.addEventListener('dblclick', () => { if (lastPointer === 'mouse') toggleFullScreen(); });
// A double click selects nothing on the monitor.
monitor.addEventListener('mousedown', e => {
    if (e.detail > 1) e.preventDefault(), e.stopPropagation();
}, true);
fullButton.addEventListener('click', toggleFullScreen);
document.addEventListener('fullscreenchange', () => {
    fullButton.setAttribute('aria-pressed', String(!!document.fullscreenElement));
    fullButton.textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
});
if (!document.documentElement.requestFullscreen) fullButton.hidden = true;

// A page control clicked with a pointer gives the focus back, so that the
// next key is the PC's again.
document.querySelector('footer').addEventListener('click', e => {
    const control = e.target.closest('button, input');
    if (e.detail > 0 && control) control.blur();
});

// ---- Screenshot: the picture as a PNG at 4:3, or text mode's screen as text ----
function save(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}
$('#screenshot').addEventListener('click', () => {
    if (pc.mode === 0x13) {
        pictureShot().toBlob(blob => save(blob, `${program}.png`), 'image/png');
    } else {
        const text = screenLines().join('\n').replace(/\n+$/, '') + '\n';
        save(new Blob([text], {type: 'text/plain'}), `${program}.txt`);
    }
});
