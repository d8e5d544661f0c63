// The page's costs in headless Chromium, each beside its peer of the same run.
//
//   node bench/web/run.js [SECONDS] [waits]   (after scripts/web.sh --build and
//                                              npm ci in tests/web; SECONDS of
//                                              CPU, 10; waits: only 5. below)
//
// 1. CPU of the browser's processes (user + system time of Chromium's process
//    tree, from /proc) over SECONDS of the intro's show, against bare.html, a
//    page that only presents a changing 320 x 200 indexed picture at 70.086 Hz
//    on a canvas scaled to the same size in the same way (a whole-number
//    nearest-neighbour scale, then a smooth fit), in a second browser over the
//    same seconds; three times, the median ratio (target: at most 1.3x). A
//    third browser beside them shows the bare page scaled by the browser's
//    nearest neighbour alone (uneven rows, but the cheapest): the price of the
//    even rows.
// 2. A minute of the show: emulated frames per second of page time (target
//    70.086) and the longest wait of an emulated frame before it was drawn,
//    against the animation frame's duration measured in the same minute.
// 3. Bytes a first visit of intro.html transfers: every file the page asked
//    for, compressed with gzip -9 as a static server sends it (the test
//    server does, as scripts/serve-web.py does; target: at most 400 KB).
// 4. The answer key to the first frame of the show, over five fresh visits
//    (target: under 0.5 s).
// 5. The waits of text mode: CPU while the intro waits at the question
//    (SECONDS) and in the closing page's waits (9 s from its first
//    screenful on, the music playing on), each against an empty page and
//    against blink.html (the cursor's blink alone: a small element on and
//    off 8.75 times a second), each in a browser of its own over the same
//    seconds; three fresh visits, the medians (target: at most 1.5 % of a
//    core, an empty page 0.7 %). `node bench/web/run.js SECONDS waits`
//    measures only these.
//    Measured (15-core VM, Chromium 156 headless, software compositing): at
//    the question 5.0-5.5 %, the blink alone 3.7-4.4 %, an empty page
//    0.5-0.9 %; in the closing page's waits 9.3-10.5 %, the blink alone
//    3.3-3.9 %. Every new picture costs this browser about 0.4 % of a core
//    per picture a second, whatever changes and however it is drawn: the
//    blink as a canvas band, as a small element over the canvas (its
//    visibility, or its opacity on a layer of its own) and as a CSS
//    animation cost the same within the noise, a page of 300 x 200 nearly
//    as much, and an animation frame that changes nothing two thirds of it.
//    So the cursor's blink alone (8.75 pictures a second) is above the
//    target. In the closing page's waits the program's polling (about 235
//    wake-ups a second) and its music add the rest: with the sound suspended
//    there it measured 9.9 % against 10.2-12.5 %. Since the poll sleeps to
//    the tick it waits for (about 86 wake-ups a second, not 240): at the
//    question 3.9 %, in the closing page's waits 6.3 %, the blink alone
//    3.0 % and 2.7 %, an empty page 0.3 % and 0.1 %.
//    Since a text frame draws only the cells that can look different (a
//    turn of the cursor draws two cells, not 2,000, and compares no 288,000
//    dots), scan-out hands over the rows that changed (the page compares and
//    copies nothing else) and the waits end only where the picture can
//    change (in the closing page's waits about 27 wake-ups a second, the
//    ticks and the cursor's turns, not 86), three runs, each beside one of
//    the build before in turn, on a loaded machine (load average 8 to 11 of
//    15 cores): at the question 2.0, 3.5 and 3.7 % (before 3.5, 3.5, 4.1 %)
//    with the blink alone 1.8, 3.5, 3.3 % (2.4 to 3.1 % beside the build
//    before), an empty page 0.3, 0.3, 0.6 %; in the closing page's waits
//    3.7, 6.0 and 6.4 % (before 5.8, 4.9, 7.4 %) with the blink alone 1.9,
//    2.7, 3.1 % (2.2 to 3.0 %), an empty page 0.0, 0.0, 0.4 %. So at the
//    question the page is within 0.4 points of the blink alone (it was 0.5
//    to 1.1 above it); in the closing page's waits 1.8 to 3.3 points above
//    it (2.6 to 4.4 before), nearly all of it the music: its threads about
//    1.3 % of a core (the worklet, the audio service, the output device) and
//    its 25 blocks a second on the page's thread, the program's waits about
//    0.3 %.
// 6. A first visit over a slow link (Chromium's network emulation: 1.6 Mbit/s
//    down, 750 kbit/s up, 150 ms latency): from the start of the navigation to
//    the question on the screen, three fresh browsers, the median (target:
//    at most 2 s).
//
// The sound plays through the AudioWorklet (127.0.0.1 is a secure context).
//
// Headless Chromium has no display: its animation frames come from its own
// 60 Hz clock, so "one animation frame" here is about 16.7 ms.
'use strict';
const fs = require('fs');
const path = require('path');
const web = require('../../tests/web/browser.js');

const seconds = Number(process.argv[2] || 10);
const onlyWaits = process.argv[3] === 'waits';
const ClosingWaitMs = 9000;  // within the closing page's four waits of about 3 s
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
const TicksPerSecond = 100;  // sysconf(_SC_CLK_TCK) on Linux

// utime + stime of a process and all its descendants, in seconds, in all
// and by Chromium's process type (browser, renderer, gpu-process, utility).
function treeCpu(rootPid) {
    const stats = new Map();
    for (const name of fs.readdirSync('/proc')) {
        if (!/^\d+$/.test(name)) continue;
        try {
            const text = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
            const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
            const command = fs.readFileSync(`/proc/${name}/cmdline`, 'utf8');
            const type = command.match(/--type=([\w-]+)/)?.[1] || 'browser';
            stats.set(Number(name), {ppid: Number(fields[1]), cpu: Number(fields[11]) + Number(fields[12]), type});
        } catch { /* the process ended meanwhile */ }
    }
    const byType = {};
    let total = 0;
    const pending = [rootPid];
    while (pending.length) {
        const pid = pending.pop(), s = stats.get(pid);
        if (s) {
            total += s.cpu / TicksPerSecond;
            byType[s.type] = (byType[s.type] || 0) + s.cpu / TicksPerSecond;
        }
        for (const [child, c] of stats) if (c.ppid === pid) pending.push(child);
    }
    return {total, byType};
}

async function cpuOver(browser, page, ms) {
    const pid = browser.process().pid;
    const sample = async () => ({cpu: treeCpu(pid), at: Date.now(), page: await page.evaluate(() => ({
        emulated: pc.framesEmulated, shown: pc.framesShown, t: performance.now()}))});
    const before = await sample();
    await sleep(ms);
    const after = await sample();
    const wall = (after.at - before.at) / 1000, pageSeconds = (after.page.t - before.page.t) / 1000;
    const byType = Object.keys(after.cpu.byType).map(type =>
        `${type} ${(100 * (after.cpu.byType[type] - (before.cpu.byType[type] || 0)) / wall).toFixed(1)}%`);
    return {share: (after.cpu.total - before.cpu.total) / wall, byType: byType.join(', '),
            shown: (after.page.shown - before.page.shown) / pageSeconds,
            emulated: (after.page.emulated - before.page.emulated) / pageSeconds};
}

// The animation frames' mean and longest duration, measured in the page
// while it runs.
function startFrameClock(page) {
    return page.evaluate(() => {
        window.animationFrames = {count: 0, first: 0, last: 0, longest: 0};
        const tick = now => {
            const a = window.animationFrames;
            if (!a.count) a.first = now;
            else a.longest = Math.max(a.longest, now - a.last);
            a.last = now;
            a.count++;
            requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
    });
}

async function startShow(browser, server) {
    const page = await web.openPage(browser, server.url + 'intro.html');
    await web.waitFor(page, 'the question', () => window.pc?.state === 'running');
    await sleep(300);
    await page.keyboard.press('n');
    await web.waitFor(page, 'the show', () => pc.mode === 0x13 && pc.framesShown > 0, null, 10000);
    return page;
}

// 5. At the question and in the closing page's waits, each beside an empty
// page and the blink alone (blink.html, served from `bench`), each in a
// browser of its own over the same seconds, in three fresh visits; the
// medians.
async function textWaits(server, bench) {
    const peers = [];
    for (const [name, url] of [['an empty page', 'about:blank'], ['the blink alone', `${bench.url}blink.html`]]) {
        const browser = await web.launch();
        const page = await web.openPage(browser, url);
        if (url === 'about:blank') await page.evaluate(() => { window.pc = {framesEmulated: 0, framesShown: 0}; });
        peers.push({name, browser, page});
    }
    const besidePeers = async (browser, page, ms) => {
        const [own, ...others] = await Promise.all([cpuOver(browser, page, ms),
                                                    ...peers.map(p => cpuOver(p.browser, p.page, ms))]);
        return {own, others};
    };
    const rounds = [];
    for (let i = 0; i < 3; i++) {
        const browser = await web.launch();
        const page = await web.openPage(browser, server.url + 'intro.html');
        await web.waitFor(page, 'the question', () => window.pc?.state === 'running' && pc.waitingForKey);
        await sleep(1000);
        const question = await besidePeers(browser, page, seconds * 1000);
        await page.keyboard.press('n');
        await web.waitFor(page, 'the show', () => pc.mode === 0x13 && pc.framesShown > 0, null, 10000);
        await page.keyboard.press('Space');
        await web.waitFor(page, 'the closing page', () => pc.mode === 3 && pc.screenRows().some(Boolean), null, 10000);
        const closing = await besidePeers(browser, page, ClosingWaitMs);
        closing.stillRunning = await page.evaluate(() => pc.state === 'running');
        rounds.push({question, closing});
        await browser.close();
    }
    for (const p of peers) await p.browser.close();
    const percent = share => `${(100 * share).toFixed(2)}%`;
    const median = values => [...values].sort((a, b) => a - b)[1];
    const figures = values => `${values.map(percent).join(', ')}, median ${percent(median(values))}`;
    for (const [what, key, length] of [['at the question', 'question', `${seconds} s`],
                                       ['in the closing page\'s waits (its music playing)', 'closing',
                                        `${ClosingWaitMs / 1000} s`]]) {
        const last = rounds[2][key];
        console.log(`waiting ${what} for ${length}, three visits: ${figures(rounds.map(r => r[key].own.share))} ` +
                    `of one core (target at most 1.5%); ` +
                    peers.map((p, j) => `${p.name} ${figures(rounds.map(r => r[key].others[j].share))}`).join('; ') +
                    ` (by process, the last visit: ${last.own.byType}; ` +
                    peers.map((p, j) => `${p.name}: ${last.others[j].byType}`).join('; ') + ')');
    }
    if (rounds.some(r => !r.closing.stillRunning)) console.log('  (the closing page ended within the window in some visits)');
}

async function main() {
    const folder = web.folder;
    if (!fs.existsSync(path.join(folder, 'intro.html'))) {
        console.log('no build-web/intro.html: run scripts/web.sh --build first');
        return 1;
    }
    const server = await web.serve(folder);
    const bare = await web.serve(__dirname);
    if (onlyWaits) {
        await textWaits(server, bare);
        await server.close();
        await bare.close();
        return 0;
    }

    // 1. CPU: the show and the bare page side by side, each in a browser of
    // its own, measured over the same seconds, three times.
    let browser = await web.launch();
    let page = await startShow(browser, server);
    const scaled = await page.$eval('#screen', e => {
        const box = e.getBoundingClientRect();
        return {width: box.width, height: box.height};
    });
    const peerBrowser = await web.launch(), nearestBrowser = await web.launch();
    const bareUrl = `${bare.url}bare.html?width=${scaled.width}&height=${scaled.height}`;
    const peerPage = await web.openPage(peerBrowser, bareUrl);
    const nearestPage = await web.openPage(nearestBrowser, `${bareUrl}&scale=nearest`);
    await sleep(1000);
    const rounds = [];
    for (let i = 0; i < 3; i++) {
        const [show, peer, nearest] = await Promise.all([cpuOver(browser, page, seconds * 1000),
                                                         cpuOver(peerBrowser, peerPage, seconds * 1000),
                                                         cpuOver(nearestBrowser, nearestPage, seconds * 1000)]);
        rounds.push({show, peer, nearest, ratio: show.share / peer.share});
    }
    await browser.close();
    await peerBrowser.close();
    await nearestBrowser.close();
    const median = [...rounds].sort((a, b) => a.ratio - b.ratio)[1];
    console.log(`CPU over ${seconds} s, canvas ${scaled.width} x ${scaled.height} CSS pixels, three times: ` +
                rounds.map(r => `intro's show ${(100 * r.show.share).toFixed(1)}% of one core ` +
                                `(${r.show.shown.toFixed(1)} pictures/s), bare page ${(100 * r.peer.share).toFixed(1)}% ` +
                                `(${r.peer.shown.toFixed(1)} pictures/s)`).join('; ') +
                `: ratio ${rounds.map(r => r.ratio.toFixed(2)).join(', ')}, median ${median.ratio.toFixed(2)} ` +
                '(target at most 1.3)');
    console.log(`  the bare page scaled by nearest neighbour alone, the same rounds: ` +
                rounds.map(r => `${(100 * r.nearest.share).toFixed(1)}%`).join(', ') +
                `; the intro's show against it: median ` +
                `${[...rounds].map(r => r.show.share / r.nearest.share).sort((a, b) => a - b)[1].toFixed(2)}`);
    console.log(`  by process, the median round: intro's show ${median.show.byType}; bare page ${median.peer.byType}`);

    // 2. and 3. A minute of the show in a fresh browser, whose first visit
    // also gives the files the page loads.
    browser = await web.launch();
    server.requested.length = 0;
    const sentBefore = server.sent;
    page = await startShow(browser, server);
    const sent = server.sent - sentBefore;
    await startFrameClock(page);
    const first = await page.evaluate(() => ({emulated: pc.framesEmulated, t: performance.now(),
                                              maxWait: pc.maxFrameWaitMs}));
    await sleep(60000);
    const last = await page.evaluate(() => ({emulated: pc.framesEmulated, t: performance.now(),
                                             maxWait: pc.maxFrameWaitMs, frames: window.animationFrames}));
    const rate = (last.emulated - first.emulated) / ((last.t - first.t) / 1000);
    const animationFrame = (last.frames.last - last.frames.first) / (last.frames.count - 1);
    console.log(`a minute of the show: ${rate.toFixed(3)} emulated frames per second of page time, ` +
                `${(rate / 70.086).toFixed(4)} of 70.086 Hz; longest wait of a frame before it was drawn ` +
                `${last.maxWait.toFixed(1)} ms (${first.maxWait.toFixed(1)} ms before the minute), one animation ` +
                `frame ${animationFrame.toFixed(2)} ms, the longest ${last.frames.longest.toFixed(1)} ms ` +
                `(target: a wait of at most one animation frame)`);
    const files = [...new Set(server.requested)].filter(name => name !== '/favicon.ico');
    let total = 0, raw = 0;
    const sizes = files.map(name => {
        let file = path.join(folder, name);
        if (fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
        const gz = web.gzipSize(file);
        total += gz;
        raw += fs.statSync(file).size;
        return `${name.slice(1)} ${(gz / 1024).toFixed(1)}`;
    });
    console.log(`first visit of intro.html: ${files.length} files, ${(raw / 1024).toFixed(1)} KB, gzip -9 ` +
                `${(total / 1024).toFixed(1)} KB (target at most 400 KB): ${sizes.join(', ')} (KB gzipped); ` +
                `the server sent ${(sent / 1024).toFixed(1)} KB; the sound through ` +
                `${await page.evaluate(() => pc.audioPath)}`);
    if (page.errors.length) console.log(`page errors: ${page.errors.join('; ')}`);
    await browser.close();

    // 4. The answer key to the first frame of the show.
    browser = await web.launch();
    const waits = [];
    for (let i = 0; i < 5; i++) {
        const visit = await startShow(browser, server);
        waits.push(await visit.evaluate(() => pc.showStartedAt - pc.answeredAt));
        await visit.close();
    }
    await browser.close();
    waits.sort((a, b) => a - b);
    console.log(`answer key to the first frame of the show: median ${(waits[2] / 1000).toFixed(3)} s, ` +
                `longest ${(waits[4] / 1000).toFixed(3)} s of 5 visits (target under 0.5 s); ` +
                `one animation frame ${animationFrame.toFixed(2)} ms`);

    // 5. The waits of text mode, against an empty page.
    await textWaits(server, bare);

    // 6. To the question over a slow link.
    const slow = [];
    for (let i = 0; i < 3; i++) {
        browser = await web.launch();
        const visit = await browser.newPage();
        await visit.emulateNetworkConditions({download: 1.6e6 / 8, upload: 750e3 / 8, latency: 150});
        await visit.setViewport({width: 1024, height: 768});
        await visit.goto(server.url + 'intro.html', {waitUntil: 'domcontentloaded'});
        await visit.waitForFunction(() => window.pc?.state === 'running' && pc.waitingForKey,
                                    {polling: 'raf', timeout: 30000});
        slow.push(await visit.evaluate(() => performance.now()));
        await browser.close();
    }
    slow.sort((a, b) => a - b);
    console.log(`to the question over 1.6 Mbit/s with 150 ms latency, first visits: median ` +
                `${(slow[1] / 1000).toFixed(2)} s (${slow.map(s => (s / 1000).toFixed(2)).join(', ')}; target at most 2 s)`);
    await server.close();
    await bare.close();
    return 0;
}

// A browser that stops answering ends the run rather than holding it.
setTimeout(() => {
    console.log('bench/web: no end after 10 minutes');
    process.exit(1);
}, 600000).unref();
main().then(code => { process.exitCode = code; }, e => { console.error(e); process.exitCode = 1; });
