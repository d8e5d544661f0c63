// What the page's modules share: the program, the page's elements they all
// use, the current run and window.pc, which shows what happens for the
// browser tests.
export const program = document.body.dataset.program;  // "intro" or "flicplay"
export const factory = program === 'intro' ? 'createIntro' : 'createFlicplay';
export const $ = selector => document.querySelector(selector);
export const monitor = $('#monitor');

// What window.pc holds at the start of each run.
export const runStart = () => ({
    state: 'loading', exitCode: null, waitingForKey: false,
    framesShown: 0, framesEmulated: 0, maxFrameWaitMs: 0,
    audioPeak: 0, audioDigest: 0, audioRate: null, audioPath: null,
    answeredAt: null, showStartedAt: null,
});
// run: the number of the current run, from 1; bundled: flicplay's download of
// keldnfo.000 ('loading', 'loaded' or 'missing').
export const pc = window.pc = {mode: 3, term: null, run: 0, bundled: null, ...runStart()};

// The Module of the current run (null between runs): a callback of any other
// instance is one the page has abandoned.
export const current = {instance: null};

const status = $('#status');
export const say = line => { status.textContent = line; };
