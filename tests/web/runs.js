// The page's runs in headless Chromium: what the visitor chose last plays,
// and nothing of a run before it goes on.
// - flicplay, with the download of the bundled keldnfo.000 held back: a file
//   dropped meanwhile plays, and the late download does not replace it; a
//   long read shows its progress while the run before plays on, and a second
//   choice cancels it; once the program has ended no timer of an earlier run
//   wakes the page; the same file opened twice plays twice; a non-zero exit
//   quotes the program's last line.
// - intro on a phone: at the question only Y and N show; the show has the
//   Key button. On a desktop, the program ending while the focus is inside
//   the monitor puts the focus on Run again.
//
//   node tests/web/runs.js
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const web = require('./browser.js');

const t = web.checks();
const Phone = {width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true};
const bundled = fs.readFileSync(path.join(web.folder, 'keldnfo.000'));

// Counts every timer callback the page's scripts run (the programs' waits end at one).
function countTimers() {
    window.timerWakeUps = 0;
    const setTimeoutOfPage = window.setTimeout;
    window.setTimeout = (callback, ...rest) => setTimeoutOfPage(typeof callback !== 'function' ? callback :
        (...args) => {
            window.timerWakeUps++;
            return callback(...args);
        }, ...rest);
}

// Timer wake-ups a second over one second, measured in the page.
function timerRate(page) {
    return page.evaluate(async () => {
        const from = window.timerWakeUps, start = performance.now();
        await new Promise(resolve => setTimeout(resolve, 1000));
        return (window.timerWakeUps - from - 1) * 1000 / (performance.now() - start);
    });
}

// A file dropped on the page, as from a file manager.
function drop(page, name, bytes) {
    return page.evaluate((name, base64) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([Uint8Array.from(atob(base64), c => c.charCodeAt(0))], name));
        for (const type of ['dragenter', 'dragover', 'drop'])
            document.body.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true, cancelable: true}));
    }, name, bytes.toString('base64'));
}

// A file of 1 MB dropped whose reading gives a quarter of it at each
// window.slow.feed(); window.slow.cancelled tells whether the page cancelled it.
function dropSlow(page, name) {
    return page.evaluate(name => {
        const size = 1 << 20, file = new File([new Uint8Array(size)], name);
        let feed = null;
        window.slow = {cancelled: false, feed: () => feed?.()};
        file.stream = () => new ReadableStream({
            pull: reading => new Promise(resolve => {
                feed = () => {
                    feed = null;
                    if (!window.slow.cancelled) reading.enqueue(new Uint8Array(size / 4));
                    resolve();
                };
            }),
            cancel: () => { window.slow.cancelled = true; },
        });
        const event = new Event('drop', {bubbles: true, cancelable: true});
        Object.defineProperty(event, 'dataTransfer', {value: {files: [file]}});
        document.body.dispatchEvent(event);
    }, name);
}

// A file opened with the page's button.
async function open(page, file) {
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#open')]);
    await chooser.accept([file]);
}

const status = page => page.$eval('#status', e => e.textContent.trim());
const playing = page => page.$eval('#playing', e => e.textContent);
const plays = (page, what, run) => web.waitFor(page, what, run => pc.run === run && pc.state === 'running' &&
                                               pc.mode === 0x13 && pc.framesShown > 0, run, 15000);
const ended = (page, run, timeoutMs = 15000) => web.waitFor(page, `the end of run ${run}`, run =>
    pc.run === run && pc.state === 'ended' && /exit code/.test(document.getElementById('status').textContent),
    run, timeoutMs);

async function flicplay(browser, server) {
    let heldBack = null, seen;
    const requested = new Promise(resolve => { seen = resolve; });
    const page = await web.openPage(browser, server.url + 'flicplay.html', countTimers, undefined, async page => {
        await page.setRequestInterception(true);
        page.on('request', request => {
            if (!heldBack && new URL(request.url()).pathname.endsWith('/keldnfo.000')) {
                heldBack = request;
                seen();
            } else {
                request.continue();
            }
        });
    });
    await requested;
    await web.waitFor(page, 'the download of keldnfo.000', () => pc.bundled === 'loading');
    const first = await web.runNumber(page);  // the run that waits for keldnfo.000

    // A file dropped while keldnfo.000 downloads plays; the download, let
    // through afterwards, replaces nothing.
    await drop(page, 'chosen.fli', bundled);
    await plays(page, 'the dropped file', first + 1);
    await heldBack.continue();
    await web.waitFor(page, 'keldnfo.000 downloaded', () => pc.bundled === 'loaded');
    const afterDownload = await page.evaluate(() => ({run: pc.run, state: pc.state, title: document.title}));
    t.check('keldnfo.000 downloaded after a file was dropped: the dropped file plays on, no new run',
            afterDownload.run === first + 1 && afterDownload.state === 'running' && await playing(page) === 'Playing chosen.fli' &&
            afterDownload.title.startsWith('chosen.fli'), JSON.stringify({...afterDownload, playing: await playing(page)}));

    // A long read: its progress in the status line while the run before
    // plays on; a second choice cancels it and plays.
    await dropSlow(page, 'slow.fli');
    await page.evaluate(() => window.slow.feed());
    await web.waitFor(page, 'the read\'s progress', () => /Reading slow\.fli… 25 %/.test(
        document.getElementById('status').textContent));
    t.check('a long read: "Reading slow.fli… 25 %" after a quarter, and the file before plays on',
            await page.evaluate(run => pc.run === run && pc.state === 'running', first + 1), await status(page));
    await drop(page, 'second.fli', bundled);
    await plays(page, 'the second choice', first + 2);
    await page.evaluate(() => window.slow.feed());
    t.check('a second choice during the read: the read is cancelled and the second file plays',
            await page.evaluate(() => window.slow.cancelled) && await playing(page) === 'Playing second.fli' &&
            !/Reading/.test(await status(page)), `${await playing(page)}; ${await status(page)}`);

    // Once the program has ended, no run of this page wakes it.
    await page.keyboard.press('Space');
    await ended(page, first + 2);
    const rate = await timerRate(page);
    t.check('after the end, no earlier run goes on: at most 10 timer wake-ups a second', rate <= 10,
            `${rate.toFixed(0)} a second`);

    // The same file opened twice with the button plays twice.
    const same = path.join(os.tmpdir(), `same-${process.pid}.fli`), empty = `${same}.empty`;
    fs.writeFileSync(same, bundled);
    fs.writeFileSync(empty, '');
    try {
        for (const run of [first + 3, first + 4]) {
            await open(page, same);
            await plays(page, `the same file opened (run ${run})`, run);
            t.check(`the same file opened again plays (run ${run})`, await playing(page) === `Playing ${path.basename(same)}`,
                    await playing(page));
            await page.keyboard.press('Space');
            await ended(page, run);
        }
        // An exit code that is not 0: the status line quotes the program's last line.
        await open(page, empty);
        await ended(page, first + 5);
        const last = (await web.screenLines(page)).filter(line => line.trim()).pop()?.trim();
        const line = await status(page);
        t.check('exit code 100: the status line quotes the program\'s last line',
                !!last && line === `flicplay ended with exit code 100: ${last}`, JSON.stringify({line, last}));
    } finally {
        fs.rmSync(same, {force: true});
        fs.rmSync(empty, {force: true});
    }
    t.noErrors(page, 'flicplay');
    await page.close();
}

// Which of the touch keys a person sees.
const touchKeys = page => page.evaluate(() => [...document.querySelectorAll('#touch button')]
    .filter(b => b.getClientRects().length && getComputedStyle(b).visibility !== 'hidden')
    .map(b => b.dataset.code));

async function intro(browser, server) {
    const phone = await web.openPage(browser, server.url + 'intro.html', null, Phone);
    await web.waitFor(phone, 'the question', () => pc.state === 'running' && pc.waitingForKey && pc.mode === 3);
    const asked = await touchKeys(phone);
    t.check('phone, at the question: only Y and N show, not the Key button',
            asked.join() === 'KeyY,KeyN', asked.join());
    await phone.tap('#touch [data-code="KeyN"]');
    await web.waitFor(phone, 'the show', () => pc.mode === 0x13 && pc.framesShown > 0);
    const show = await touchKeys(phone);
    t.check('phone, during the show: only the Key button shows', show.join() === 'Space', show.join());
    t.noErrors(phone, 'intro on a phone');
    await phone.close();

    // The closing page, the focus on the monitor (a click on it). At the end
    // it moves to Run again.
    const page = await web.openPage(browser, server.url + 'intro.html');
    await web.waitFor(page, 'the question', () => pc.state === 'running' && pc.waitingForKey && pc.mode === 3);
    await page.keyboard.press('n');
    await web.waitFor(page, 'the show', () => pc.mode === 0x13 && pc.framesShown > 0);
    await page.keyboard.press('Space');
    await web.waitFor(page, 'the closing page', () => pc.mode === 3 && pc.state === 'running');
    await page.click('#monitor');
    const inside = await page.evaluate(() => document.getElementById('monitor').contains(document.activeElement));
    await ended(page, await web.runNumber(page), 60000);  // the closing page's waits: about 12 s
    const focus = await page.evaluate(() => document.activeElement?.id);
    t.check('the program ends with the focus inside the monitor: the focus moves to Run again',
            inside && focus === 'run-again', `focus inside before: ${inside}, after: ${focus}`);
    t.noErrors(page, 'intro');
    await page.close();
}

web.runInBrowser(t, async (browser, server) => {
    await flicplay(browser, server);
    await intro(browser, server);
});
