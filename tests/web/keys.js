// The page's keys against the table of key cases (tests/keys/cases.tsv, the
// rows marked "page"): each case's keys, dispatched as the browser sends
// them (by place, with the layout's character), answer the question as the
// table says, heard by the sound the show plays (or, where the table says
// "-", the question goes on waiting: Pause, Num Lock and Print Screen are
// seen by what the BIOS makes of them); a key typed ahead while the
// page loads answers as typed ahead on a PC, and a key held from the
// question into the show stays out of it. Then the closing page: a tap is a
// key pressed and released (the next pause runs its length), a held Shift
// cuts the pauses short; and the browser keeps its Alt shortcuts.
//
//   node tests/web/keys.js
'use strict';
const fs = require('fs');
const path = require('path');
const web = require('./browser.js');

const t = web.checks();
const asking = () => window.pc?.state === 'running' && pc.waitingForKey && pc.mode !== 0x13;
const showing = () => pc.mode === 0x13 && pc.framesShown > 0;

// The keys the page's cases press: KeyboardEvent.key on a US layout. The
// keypad's 5 is "Clear", as with the system's Num Lock off: the layout then
// gives no character, and the machine's own Num Lock decides.
const UsKey = {KeyY: 'y', KeyN: 'n', KeyZ: 'z', ShiftLeft: 'Shift', ControlLeft: 'Control', Space: ' ',
               NumLock: 'NumLock', Numpad5: 'Clear', Pause: 'Pause', PrintScreen: 'PrintScreen'};

function pageCases() {
    const file = path.join(__dirname, '..', 'keys', 'cases.tsv');
    return fs.readFileSync(file, 'utf8').split('\n').filter(line => line && !line.startsWith('#'))
        .map(line => line.split('\t')).filter(f => f[5] === 'page').map(([name, events, , , answer]) => {
            let early = events.includes('|');
            const keys = [];
            for (const e of events.split(' ')) {
                if (e === '|') {
                    early = false;
                    continue;
                }
                const [code, character] = e.slice(1).split(':');
                keys.push({type: e[0] === '+' ? 'keydown' : 'keyup', code, key: character || UsKey[code], early});
            }
            return {name, keys, answer};
        });
}

// In the page: the keys one after the other, as key events of the browser.
function dispatch(keys) {
    let shift = false, ctrl = false;
    for (const k of keys) {
        if (k.code.startsWith('Shift')) shift = k.type === 'keydown';
        if (k.code.startsWith('Control')) ctrl = k.type === 'keydown';
        document.body.dispatchEvent(new KeyboardEvent(k.type, {code: k.code, key: k.key, shiftKey: shift,
                                                               ctrlKey: ctrl, bubbles: true, cancelable: true}));
    }
}

// Runs one case; the sound the show plays with its answer, once the show
// has run on for a second after the keys.
async function runCase(browser, server, c) {
    const early = c.keys.filter(k => k.early), late = c.keys.filter(k => !k.early);
    // Keys typed ahead: as soon as the page's scripts have run, while the program loads.
    const page = await web.openPage(browser, server.url + 'intro.html', `(${(dispatch, keys) => {
        if (keys.length) document.addEventListener('DOMContentLoaded', () => {
            window.typedAheadWhile = window.pc?.state;
            dispatch(keys);
        });
    }})(${dispatch}, ${JSON.stringify(early)})`);
    if (early.length) {
        t.check(`${c.name}: the keys went down while the page loaded`,
                await page.evaluate(() => window.typedAheadWhile) === 'loading');
        await web.waitFor(page, 'the program', () => window.pc?.state === 'running');
    } else {
        await web.waitFor(page, 'the question', asking);
    }
    for (const k of late) {
        await page.evaluate(dispatch, [k]);
        await new Promise(resolve => setTimeout(resolve, 30));
    }
    if (c.answer === '-') {
        t.check(`${c.name}: the question goes on waiting`, await web.holdsFor(page, asking, null, 1500));
        t.noErrors(page, c.name);
        return {page, digest: null};
    }
    await web.waitFor(page, `the show after ${c.name}`, showing, null, 10000);
    await web.waitFor(page, 'the sound\'s digest', () => pc.audioDigestDone, null, 10000).catch(() => {});
    const running = await web.holdsFor(page, () => pc.mode === 0x13 && pc.state === 'running', null, 1000);
    t.check(`${c.name}: the show starts and runs on`, running);
    t.noErrors(page, c.name);
    return {page, digest: await page.evaluate(() => pc.audioDigestDone && pc.audioDigest)};
}

// The closing page's pauses against a tap and a held Shift.
async function closingPage(page) {
    await page.keyboard.down('Space');
    await page.keyboard.up('Space');
    await web.waitFor(page, 'the closing page', () => pc.mode === 3 && pc.screenRows().filter(Boolean).length > 5, null, 10000);
    const box = await page.$eval('#monitor', e => {
        const r = e.getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2];
    });
    // The finger down and up in one turn of the page's event loop, as a quick
    // tap lands within one wait: the machine gets the press and the release
    // before the program runs on (a tap through the touch screen's two
    // commands may let the program write its next screenful between them).
    await page.evaluate(([x, y]) => {
        const monitor = document.getElementById('monitor');
        for (const type of ['pointerdown', 'pointerup'])
            monitor.dispatchEvent(new PointerEvent(type, {pointerId: 7, pointerType: 'touch', clientX: x, clientY: y,
                                                          bubbles: true, cancelable: true, isPrimary: true}));
    }, box);
    t.check('a tap on the closing page is a key pressed and released: the next pause runs its length',
            await web.holdsFor(page, () => pc.state === 'running', null, 2000));
    const from = Date.now();
    await page.keyboard.down('ShiftLeft');
    await web.waitFor(page, 'the end', () => pc.state === 'ended', null, 20000).catch(() => {});
    await page.keyboard.up('ShiftLeft');
    const took = (Date.now() - from) / 1000, state = await page.evaluate(() => pc.state);
    t.check('Shift held down on the closing page cuts its pauses short (port 60h holds 2Ah)',
            state === 'ended' && took < 6, `${state} after ${took.toFixed(1)} s (its pauses are 9 s or more)`);
}

// Alt and its shortcuts are the browser's while the program runs; a key alone is the PC's.
async function altKeys(page) {
    const cancelled = await page.evaluate(() => [
        {code: 'AltLeft', key: 'Alt', altKey: true}, {code: 'KeyF', key: 'f', altKey: true},
        {code: 'KeyD', key: 'd', altKey: true}, {code: 'ArrowLeft', key: 'ArrowLeft', altKey: true},
        {code: 'KeyA', key: 'a'},
    ].filter(init => !document.body.dispatchEvent(new KeyboardEvent('keydown', {...init, bubbles: true,
                                                                                  cancelable: true})))
        .map(init => `${init.altKey ? 'Alt+' : ''}${init.code}`));
    t.check('Alt, Alt+F, Alt+D and Alt+Left are left to the browser while the program runs; A is the PC\'s',
            cancelled.join() === 'KeyA', `cancelled: ${cancelled.join(', ')}`);
}

web.runInBrowser(t, async (browser, server) => {
    const cases = pageCases();
    t.check('the table has the page\'s cases, Y and N first', cases.length >= 6 && cases[0].name === 'Y' &&
            cases[1].name === 'N', cases.map(c => c.name).join(', '));
    const heard = {};
    for (const c of cases) {
        const {page, digest} = await runCase(browser, server, c);
        if (c.name === 'Y') heard.yes = digest;
        else if (c.name === 'N') heard.no = digest;
        if (c.answer !== '-') {
            const answer = digest === heard.yes ? 'yes' : digest === heard.no ? 'no' : `a sound of its own (${digest})`;
            t.check(`${c.name}: the question hears ${c.answer}`, heard.yes !== heard.no && answer === c.answer,
                    `heard ${answer}`);
        }
        if (c.name === 'N') {
            await altKeys(page);
            await closingPage(page);
        }
        await page.close();
    }
// The keys typed ahead are events made in the page: unlike a person's keys
// they give it no user activation, so the sound that tells the answer is let
// start without one.
}, ['--autoplay-policy=no-user-gesture-required']);
