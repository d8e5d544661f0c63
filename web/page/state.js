// What the page's modules share: the program, the page's elements they all
// use, the current run and window.pc, which shows what happens for the
// browser tests.
export const program = document.body.dataset.program;  // "intro" or "flicplay"
export const factory = program === 'intro' ? 'createIntro' : 'createFlicplay';
export const $ = selector => document.querySelector(selector);
export const monitor = $('#monitor');

// What window.pc holds at the start of each run. run counts the runs
// started, so that a test waiting for a run's end is not met by the one
// before; audioDigestDone: the digest has all its samples.
export const runStart = () => ({
    run: (window.pc?.run ?? 0) + 1, state: 'loading', exitCode: null, waitingForKey: false,
    framesShown: 0, framesEmulated: 0, maxFrameWaitMs: 0,
    audioPeak: 0, audioDigest: 0, audioDigestDone: false, audioRate: null, audioPath: null,
    answeredAt: null, showStartedAt: null,
});
// bundled: flicplay's download of keldnfo.000 ('loading', 'loaded' or 'missing').
export const pc = window.pc = {mode: 3, bundled: null, ...runStart()};

// The Module of the current run (null between runs): a callback of any other
// instance is one the page has abandoned.
export const current = {instance: null};

const status = $('#status');
export const say = line => { status.textContent = line; };
