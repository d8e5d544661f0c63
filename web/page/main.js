// The PC monitor around one program: the page side of machine/web.
//
// The program runs on the page's thread and gives it back at every wait. The
// page passes keys (and taps) to the machine (keys.js, touch.js), draws the
// newest frame of either mode at each animation frame (animation.js,
// picture.js), mirrors text mode's screen as text (text.js) and plays the
// sound the machine pulls (sound.js); runs.js starts and abandons the runs,
// files.js takes flicplay's files. window.pc shows what happens, for the
// browser tests.
import {factory, pc, program, say} from './state.js';

if (typeof WebAssembly !== 'object' || typeof window[factory] !== 'function' || !window.programLoad) {
    pc.state = 'ended';
    say(typeof WebAssembly !== 'object' ? 'No WebAssembly in this browser' : `${program}: the program did not load`);
} else {
    const [{start}] = await Promise.all([import('./runs.js'), import('./controls.js'), import('./files.js')]);
    start();
}
