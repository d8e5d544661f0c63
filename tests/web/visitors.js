// The intro's page for every visitor, in headless Chromium: a phone with
// touch alone (no key event at all) answers, watches, ends the show, reads the
// closing page and runs it again by taps; a keyboard alone gets out of the
// page's monitor at the end, and sees the status in full screen; a screen
// reader reads the question and the picture's name; Shift+Y,
// CapsLock then Y and a German layout's key right of T (labelled Z) all
// answer Y (the Sound Blaster's sound), as the PC's port 60h holds 15h for
// that key on any layout, and the show goes on; the browser keeps its shortcuts; 80 columns
// fit a 320 px screen and the screen stays inside its box.
//
//   node tests/web/visitors.js
'use strict';
const web = require('./browser.js');

const t = web.checks();
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
const Phone = {width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true};

const asking = () => window.pc?.state === 'running' && pc.waitingForKey;
const showing = () => pc.mode === 0x13 && pc.framesShown > 0;
const rect = (page, selector) => page.$eval(selector, e => {
    const r = e.getBoundingClientRect();
    return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height};
});
const inside = (a, b) => a.width > 0 && a.left >= b.left - 0.5 && a.right <= b.right + 0.5 &&
                         a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5;
const apart = (a, b) => a.bottom <= b.top || b.bottom <= a.top || a.right <= b.left || b.right <= a.left;
const centre = r => [r.left + r.width / 2, r.top + r.height / 2];

// The screen's picture (in text mode its 80 x 25 cells) lies inside the monitor's box and the window.
async function screenFits(page, what) {
    const screen = await rect(page, '#screen'), box = await rect(page, '#monitor');
    const window = await page.evaluate(() => ({left: 0, top: 0, right: innerWidth, bottom: innerHeight}));
    t.check(`${what}: the screen's 80 x 25 cells lie inside its box`,
            inside(screen, box) && inside(screen, {...window, width: 1, height: 1}),
            `cells ${JSON.stringify(screen)}, box ${JSON.stringify(box)}`);
}

async function phone(browser, server) {
    const page = await web.openPage(browser, server.url + 'intro.html', () => {
        window.keyEvents = 0;
        for (const type of ['keydown', 'keyup', 'keypress'])
            addEventListener(type, () => window.keyEvents++, true);
    }, Phone);
    await web.waitFor(page, 'the question', asking);
    const [yes, no, box] = [await rect(page, '.answer[data-key="y"]'), await rect(page, '.answer[data-key="n"]'),
                            await rect(page, '#monitor')];
    t.check('phone: at the question two finger-sized keys, Y and N, beside the screen, not over it',
            yes.height >= 44 && no.height >= 44 && yes.width >= 44 && apart(yes, box) && apart(no, box),
            JSON.stringify({yes, no, box}));
    await screenFits(page, 'phone');
    // A tap on the question itself answers nothing: Y and N do.
    await page.touchscreen.tap(...centre(box));
    t.check('phone: a tap on the question answers nothing', await web.holdsFor(page, asking, null, 500));
    await page.touchscreen.tap(...centre(yes));
    await web.waitFor(page, 'the show after the tap on Y', showing, null, 10000);
    // The page lays the show out for the phone: the picture over the whole width, the key under it.
    await web.waitFor(page, 'the show\'s layout', () => {
        const picture = document.getElementById('screen').getBoundingClientRect();
        const key = document.getElementById('any-key').getBoundingClientRect();
        return picture.width >= 389 && key.height >= 44;
    }, null, 5000).catch(() => {});
    const [picture, key] = [await rect(page, '#screen'), await rect(page, '#any-key')];
    t.check('phone: the show, on the whole width, and the key to tap under it',
            picture.width >= 389 && inside(picture, {left: 0, top: 0, right: 390, bottom: 844}) &&
            key.height >= 44 && apart(key, picture), JSON.stringify({picture, key}));
    // The Sound Blaster's digest, which the other ways of answering Y are held to, has all its samples.
    await web.waitFor(page, 'the sound\'s digest', () => pc.audioDigestDone, null, 10000).catch(() => {});
    await page.touchscreen.tap(...centre(picture));
    await web.waitFor(page, 'text mode after a tap on the picture', () => pc.mode === 3, null, 5000);
    // A touch held on the closing page holds a key: its pauses are cut short.
    const from = Date.now();
    await page.touchscreen.touchStart(...centre(await rect(page, '#monitor')));
    await web.waitFor(page, 'the end', () => pc.state === 'ended', null, 20000).catch(() => {});
    await page.touchscreen.touchEnd();
    const took = (Date.now() - from) / 1000;
    const end = await page.evaluate(() => ({state: pc.state, code: pc.exitCode, digest: pc.audioDigest,
                                            done: pc.audioDigestDone}));
    t.check('phone: a held touch runs the closing page through to the end', end.state === 'ended' &&
            end.code === 0 && end.done && took < 6, `${JSON.stringify(end)} after ${took.toFixed(1)} s`);
    await page.touchscreen.tap(...centre(await rect(page, '#run-again')));
    await web.waitFor(page, 'the question again', asking);
    t.check('phone: Run again, by a tap; no key event at all',
            await page.evaluate(() => window.keyEvents) === 0, `${await page.evaluate(() => window.keyEvents)}`);
    t.noErrors(page, 'phone');
    await page.close();
    return end.digest;
}

// A key as a German keyboard sends it: the key right of T, where the US
// keyboard has Y, is labelled Z.
async function germanZ(page) {
    const session = await page.target().createCDPSession();
    for (const type of ['keyDown', 'keyUp'])
        await session.send('Input.dispatchKeyEvent', {type, code: 'KeyY', key: 'z', text: type === 'keyDown' ? 'z' : '',
                                                      windowsVirtualKeyCode: 90});
}

// Answers Y in another way; the show must start and go on until the sound's
// digest has its samples (2 s of sound), and for a second more.
async function answersY(browser, server, what, answer, sbDigest) {
    const page = await web.openPage(browser, server.url + 'intro.html');
    await web.waitFor(page, 'the question', asking);
    await answer(page);
    await web.waitFor(page, 'the show', showing, null, 10000);
    await web.waitFor(page, 'the sound\'s digest', () => pc.audioDigestDone, null, 10000).catch(() => {});
    const running = await web.holdsFor(page, () => pc.mode === 0x13 && pc.state === 'running', null, 1000);
    const seen = await page.evaluate(() => ({mode: pc.mode, digest: pc.audioDigest, done: pc.audioDigestDone}));
    t.check(`${what}: the show starts and keeps running, with the Sound Blaster`,
            running && seen.done && seen.digest === sbDigest, `${JSON.stringify(seen)}, Y by a tap: ${sbDigest}`);
    return page;
}

// The browser's shortcuts are not cancelled while the program runs.
async function browserKeys(page) {
    const cancelled = await page.evaluate(() => [
        {code: 'F5', key: 'F5'}, {code: 'F11', key: 'F11'}, {code: 'F12', key: 'F12'},
        {code: 'KeyR', key: 'r', ctrlKey: true}, {code: 'KeyR', key: 'r', metaKey: true},
        {code: 'KeyW', key: 'w', ctrlKey: true},
    ].filter(init => !document.body.dispatchEvent(new KeyboardEvent('keydown', {...init, bubbles: true,
                                                                                  cancelable: true})))
        .map(init => `${init.ctrlKey ? 'Ctrl+' : init.metaKey ? 'Cmd+' : ''}${init.code}`));
    t.check('F5, F11, F12, Ctrl+R, Cmd+R and Ctrl+W are left to the browser while the program runs',
            cancelled.length === 0, `cancelled: ${cancelled.join(', ')}`);
}

async function keyboardOnly(browser, server) {
    const page = await web.openPage(browser, server.url + 'intro.html');
    await web.waitFor(page, 'the question', asking);
    await screenFits(page, '1024 x 768');
    // What a screen reader reads: the question, then the picture's name.
    const names = async () => {
        const names = [], walk = node => {
            if (node.name) names.push(`${node.role}: ${node.name}`);
            (node.children || []).forEach(walk);
        };
        walk(await page.accessibility.snapshot());
        return names;
    };
    // (The live text region follows the screen at the next animation frame.)
    await web.waitFor(page, 'the question in the live text region', () =>
        document.querySelector('#screen-text[aria-live]')?.textContent.includes('Sound Blaster (Y/N)'), null, 10000)
        .catch(() => {});
    const question = await names();
    await page.keyboard.press('n');
    await web.waitFor(page, 'the show', showing, null, 10000);
    const show = await names();
    t.check('a screen reader reads the question, and then the picture\'s name',
            question.some(n => n.includes('Sound Blaster (Y/N)')) && show.includes('image: The PC\'s screen: intro'),
            JSON.stringify({question: question.slice(0, 8), show: show.slice(0, 8)}));
    await page.click('#full-screen');
    await page.keyboard.press('Enter');
    await web.waitFor(page, 'the closing page', () => pc.mode === 3, null, 5000);
    const deadline = Date.now() + 20000;
    while (Date.now() < deadline && !await page.evaluate(() => pc.state === 'ended')) {
        await page.keyboard.down('Enter');
        await sleep(33);
    }
    await page.keyboard.up('Enter');
    await web.waitFor(page, 'the status line', () => /exit code/.test(document.getElementById('status').textContent));
    const seen = await page.evaluate(() => {
        const at = e => {
            const r = e.getBoundingClientRect();
            return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === e;
        };
        return {full: !!document.fullscreenElement, status: at(document.getElementById('status')),
                again: at(document.getElementById('run-again'))};
    });
    t.check('at the end in full screen the status and Run again are in view', seen.full && seen.status && seen.again,
            JSON.stringify(seen));
    await page.evaluate(() => document.exitFullscreen());
    // The keys are the page's again: the focus on Run again, Tab through the page and back.
    const focused = () => page.evaluate(() => {
        const e = document.activeElement;
        return e.closest('#monitor') ? 'monitor' : e.id || e.getAttribute('href') || e.tagName;
    });
    const path = [await focused()];
    for (let i = 0; i < 8; i++) {
        await page.keyboard.press('Tab');
        path.push(await focused());
    }
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    path.push(await focused());
    // The monitor may be one stop (it gives the keys back to the PC), never a trap.
    const trapped = path.some((stop, i) => stop === 'monitor' && path[i + 1] === 'monitor');
    t.check('after the end the focus is on Run again, and Tab goes through the page\'s controls and link',
            path[0] === 'run-again' && path.includes('./') && path.includes('full-screen') && !trapped &&
            path[path.length - 1] !== path[path.length - 2], path.join(' > '));
    await page.focus('#run-again');
    await page.keyboard.press('Enter');
    await web.waitFor(page, 'the question again', asking);
    t.noErrors(page, 'keyboard alone');
    await page.close();
}

async function narrow(browser, server) {
    const page = await web.openPage(browser, server.url + 'intro.html', null, {width: 320, height: 640});
    await web.waitFor(page, 'the question', asking);
    // The text region shows the rows at an animation frame after the program wrote them.
    await web.waitFor(page, 'the question in the text region\'s rows', () =>
        [...document.querySelectorAll('#screen-text > div')]
            .some(r => r.textContent.includes('Sound Blaster (Y/N)')), null, 10000).catch(() => {});
    const seen = await page.evaluate(() => {
        const row = [...document.querySelectorAll('#screen-text > div')]
            .find(r => r.textContent.includes('Sound Blaster (Y/N)'));
        if (!row) return null;
        const range = document.createRange();
        range.selectNodeContents(row);
        const r = range.getBoundingClientRect();
        return {left: r.left, right: r.right, width: r.width};
    });
    t.check('320 px wide: the whole question is in view', seen && seen.left >= 0 && seen.right <= 320 && seen.width > 0,
            JSON.stringify(seen));
    await screenFits(page, '320 px wide');
    t.noErrors(page, '320 px');
    await page.close();
}

web.runInBrowser(t, async (browser, server) => {
    const sbDigest = await phone(browser, server);
    const shift = await answersY(browser, server, 'Shift+Y, Shift released soon after', async page => {
        await page.keyboard.down('ShiftLeft');
        await page.keyboard.press('Y');
        await sleep(40);
        await page.keyboard.up('ShiftLeft');
    }, sbDigest);
    await browserKeys(shift);
    t.noErrors(shift, 'Shift+Y');
    await shift.close();
    const caps = await answersY(browser, server, 'CapsLock, then Y', async page => {
        await page.keyboard.press('CapsLock');
        await page.keyboard.press('Y');
    }, sbDigest);
    t.noErrors(caps, 'CapsLock');
    await caps.close();
    const german = await answersY(browser, server, 'a German layout\'s key right of T (labelled Z)', germanZ, sbDigest);
    t.noErrors(german, 'German layout');
    await german.close();
    await keyboardOnly(browser, server);
    await narrow(browser, server);
}).catch(e => {
    console.log(`FAIL the browser: ${e.message}`);
    process.exitCode = 1;
});
