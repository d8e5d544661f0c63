// The page's layout and markup in headless Chromium, as visitors of every
// kind meet it:
// - flicplay loads to its animation without a layout shift (the browser's
//   own measure, layout-shift entries), on a phone and on a desktop;
// - the link back to both programs is a 44 px target in view on a desktop,
//   an upright phone, a phone held sideways and a 320 px window;
// - flicplay has no sound controls, and its hint names the file that plays;
// - text mode is drawn on the canvas from the machine's cells (the
//   question's, the closing page's last screen);
// - text mode's rows are in a live text region, out of sight, except on an
//   upright phone, which shows them at a readable size under the picture, in
//   text mode only;
// - axe (axe-core) finds no violation on the index and either program page,
//   and each has a meta description.
//
//   node tests/web/layout.js
'use strict';
const fs = require('fs');
const path = require('path');
const web = require('./browser.js');

const t = web.checks();
const Desktop = {width: 1024, height: 768};
const Phone = {width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true};
const Sideways = {width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true};
const Narrow = {width: 320, height: 640};

// Every layout shift the browser reports that no input caused, from the start.
function observeShifts() {
    window.layoutShifts = [];
    new PerformanceObserver(list => {
        for (const entry of list.getEntries()) {
            if (entry.hadRecentInput) continue;
            const moved = (entry.sources || []).map(s => s.node?.id || s.node?.className || s.node?.nodeName);
            window.layoutShifts.push({value: entry.value, moved});
        }
    }).observe({type: 'layout-shift', buffered: true});
}

const playing = page => web.waitFor(page, 'the animation', () => pc.state === 'running' && pc.mode === 0x13 &&
                                    pc.framesShown >= 30, null, 15000);
const question = page => web.waitFor(page, 'the question', () => pc.state === 'running' && pc.waitingForKey &&
                                     pc.mode === 3, null, 15000);

async function shifts(browser, server) {
    for (const [name, viewport] of [['phone', Phone], ['desktop', Desktop]]) {
        const page = await web.openPage(browser, server.url + 'flicplay.html', observeShifts, viewport);
        await playing(page);
        const seen = await page.evaluate(() => window.layoutShifts);
        const total = seen.reduce((sum, s) => sum + s.value, 0);
        t.check(`flicplay on a ${name}: no layout shift from loading to its animation`, total === 0,
                `${total.toFixed(3)}: ${JSON.stringify(seen)}`);
        await page.close();
    }
}

async function backLink(browser, server) {
    for (const [name, viewport] of [['desktop', Desktop], ['upright phone', Phone], ['phone held sideways', Sideways],
                                    ['320 px window', Narrow]]) {
        const page = await web.openPage(browser, server.url + 'flicplay.html', null, viewport);
        await playing(page);
        const link = await page.$eval('a.back', (e, viewport) => {
            const box = e.getBoundingClientRect(), at = document.elementFromPoint(box.left + box.width / 2,
                                                                                box.top + box.height / 2);
            return {width: box.width, height: box.height, inView: box.top >= 0 && box.left >= 0 &&
                    box.bottom <= viewport.height && box.right <= viewport.width, onTop: e.contains(at),
                    href: e.getAttribute('href')};
        }, viewport);
        t.check(`${name}: the link back to both programs is a 44 px target in view`,
                link.width >= 44 && link.height >= 44 && link.inView && link.onTop && link.href === './',
                JSON.stringify(link));
        await page.close();
    }
}

async function flicplayControls(browser, server) {
    const page = await web.openPage(browser, server.url + 'flicplay.html');
    await playing(page);
    const hint = () => page.$eval('#hint', e => e.textContent);
    t.check('flicplay: no mute or volume (it has no sound)',
            !await web.visible(page, '#mute') && !await web.visible(page, '#volume'), '');
    t.check('flicplay: the hint names keldnfo.000 while it plays', /\bkeldnfo\.000\b/.test(await hint()), await hint());
    const run = await web.runNumber(page);
    await page.evaluate(base64 => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([Uint8Array.from(atob(base64), c => c.charCodeAt(0))], 'other.fli'));
        document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
    }, fs.readFileSync(path.join(web.folder, 'keldnfo.000')).toString('base64'));
    await web.waitFor(page, 'other.fli playing', run => pc.run > run && pc.state === 'running' && pc.mode === 0x13,
                      run, 15000);
    t.check('flicplay: the hint names the file dropped once it plays',
            /\bother\.fli\b/.test(await hint()) && !/keldnfo/.test(await hint()), await hint());
    const intro = await web.openPage(browser, server.url + 'intro.html');
    await question(intro);
    t.check('intro: mute and volume show', await web.visible(intro, '#mute') && await web.visible(intro, '#volume'), '');
    await intro.close();
    await page.close();
}

async function textView(browser, server) {
    const phone = await web.openPage(browser, server.url + 'intro.html', null, Phone);
    await question(phone);
    await web.waitFor(phone, 'the question in the text view', () =>
        document.getElementById('screen-text').textContent.includes('Sound Blaster (Y/N)'));
    const view = await phone.$eval('#screen-text', e => {
        const box = e.getBoundingClientRect(), style = getComputedStyle(e);
        return {fontSize: parseFloat(style.fontSize), top: box.top, height: box.height, display: style.display,
                visibility: style.visibility};
    });
    const screen = await phone.$eval('#screen', e => e.getBoundingClientRect().toJSON());
    t.check('upright phone, at the question: the text view shows it at 14 px or more, under the screen kept above',
            view.display !== 'none' && view.visibility === 'visible' && view.fontSize >= 14 && view.height > 0 && screen.width >= 380 &&
            screen.bottom <= view.top + 1, JSON.stringify({view, screen}));
    await phone.tap('#touch [data-code="KeyN"]');
    await web.waitFor(phone, 'the show', () => pc.mode === 0x13 && pc.framesShown > 0);
    t.check('upright phone, during the show: no text view, the picture alone',
            !await web.visible(phone, '#screen-text') && await web.visible(phone, '#screen'), '');
    await phone.close();

    const desktop = await web.openPage(browser, server.url + 'intro.html');
    await question(desktop);
    // The region follows the screen at the animation frame that draws it.
    await web.waitFor(desktop, 'the question in the live text region', () =>
        document.getElementById('screen-text').textContent.includes('Sound Blaster (Y/N)')).catch(() => {});
    const region = await desktop.$eval('#screen-text', e => ({width: e.getBoundingClientRect().width,
                                                               text: e.textContent, live: e.getAttribute('aria-live')}));
    t.check('desktop, at the question: the live text region holds it, out of sight',
            region.width <= 1 && region.text.includes('Sound Blaster (Y/N)') && region.live === 'polite',
            JSON.stringify(region));
    await desktop.close();
}

async function canvasText(browser, server) {
    const page = await web.openPage(browser, server.url + 'intro.html');
    await question(page);
    const shows = what => web.textOnCanvas(page, what);
    const asked = await shows('the question on the canvas');
    t.check('text mode on the canvas: the question\'s cells lit in light grey, the others dark',
            asked.ok && asked.colours.includes('170,170,170'), JSON.stringify(asked));
    // The closing page, to its end: its last screen as the cells hold it.
    await page.keyboard.press('n');
    await web.waitFor(page, 'the show', () => pc.mode === 0x13 && pc.framesShown > 0);
    await page.keyboard.press('Space');
    await web.waitFor(page, 'the end', () => pc.state === 'ended', null, 60000);
    const last = await shows('the closing page\'s last screen on the canvas');
    t.check('text mode on the canvas: the closing page\'s last screen as its cells hold it, in its colours',
            last.ok && last.colours.length >= 3, JSON.stringify({...last, colours: last.colours.length}));
    t.noErrors(page, 'canvas text');
    await page.close();
}

async function axe(browser, server) {
    const source = require.resolve('axe-core/axe.min.js');
    for (const [name, wait] of [['index.html', null], ['intro.html', question], ['flicplay.html', playing]]) {
        const page = await web.openPage(browser, server.url + name);
        if (wait) await wait(page);
        await page.addScriptTag({path: source});
        const violations = await page.evaluate(async () => (await window.axe.run(document)).violations
            .map(v => `${v.id} (${v.impact}): ${v.nodes.map(n => n.target.join(' ')).join(', ')}`));
        t.check(`${name}: axe finds no violation`, violations.length === 0, violations.join('; '));
        const description = await page.$eval('meta[name="description"]', e => e.content).catch(() => '');
        t.check(`${name}: a meta description`, description.length >= 50, JSON.stringify(description));
        t.noErrors(page, name);
        await page.close();
    }
}

web.runInBrowser(t, async (browser, server) => {
    await shifts(browser, server);
    await backLink(browser, server);
    await flicplayControls(browser, server);
    await textView(browser, server);
    await canvasText(browser, server);
    await axe(browser, server);
});
