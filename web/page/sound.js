// Sound: on the audio thread (an AudioWorklet, sound-worklet.js) where the
// page is a secure context, else a ScriptProcessorNode; both through the
// volume's gain. The samples come from the program, on this thread: the
// worklet asks for the next block while it still has a few blocks to play.
import {$, current, pc} from './state.js';

export const AudioContextClass = window.AudioContext || window.webkitAudioContext;
const DigestSamples = 20000;
const WorkletAheadSeconds = 0.15, WorkletBlockSeconds = 0.04;
const workletUrl = new URL('sound-worklet.js', import.meta.url).href;
let audio = null;  // {context, node, gain}
const volume = $('#volume'), mute = $('#mute');
const muted = () => mute.getAttribute('aria-pressed') === 'true';
const gainValue = () => muted() ? 0 : (volume.value / 100) ** 2;

// The stream's samples for one block of the device's: each sample held
// for its share of the device's rate; also the figures window.pc shows.
function sampler(run, rate, deviceRate) {
    const step = rate / deviceRate;  // stream samples per output sample
    let position = 0, digested = 0, hash = 0x811c9dc5;
    return out => {
        if (run !== current.instance) return out.fill(0);
        const end = position + out.length * step;
        const count = Math.floor(end) - Math.floor(position);
        const at = run._webAudioPull(count) >> 1;
        const samples = run.HEAP16.subarray(at, at + count);
        const first = Math.floor(position);
        for (let i = 0; i < out.length; i++)
            out[i] = (samples[Math.min(count - 1, Math.floor(position + i * step) - first)] || 0) / 32768;
        position = end - Math.floor(end);
        for (let i = 0; i < count; i++) {
            const s = samples[i];
            pc.audioPeak = Math.max(pc.audioPeak, Math.abs(s) / 32768);
            // The digest: the first samples from the first sound on.
            if (digested < DigestSamples && (digested > 0 || s !== 0)) {
                hash = Math.imul(hash ^ (s & 0xff), 0x01000193);
                hash = Math.imul(hash ^ ((s >> 8) & 0xff), 0x01000193);
                digested++;
                pc.audioDigest = hash >>> 0;
                pc.audioDigestDone = digested === DigestSamples;
            }
        }
    };
}

function scriptProcessor(ac, fill) {
    const node = ac.createScriptProcessor(ac.sampleRate <= 16000 ? 1024 : 4096, 0, 1);
    node.onaudioprocess = e => fill(e.outputBuffer.getChannelData(0));
    pc.audioPath = 'ScriptProcessor';
    return node;
}

async function worklet(ac, fill) {
    await ac.audioWorklet.addModule(workletUrl);
    const node = new AudioWorkletNode(ac, 'pc-sound', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
        processorOptions: {ahead: Math.ceil(WorkletAheadSeconds * ac.sampleRate),
                           block: Math.ceil(WorkletBlockSeconds * ac.sampleRate)},
    });
    node.port.onmessage = e => {
        const out = new Float32Array(e.data);
        fill(out);
        node.port.postMessage(out, [out.buffer]);
    };
    pc.audioPath = 'AudioWorklet';
    return node;
}

// Opens the run's sound at the stream's rate: null, or why there is none.
export function openAudio(run, rate) {
    // "playback": the browser may use larger buffers, for fewer wake-ups of its audio threads.
    let ac;
    try {
        ac = new AudioContextClass({sampleRate: rate, latencyHint: 'playback'});
    } catch {
        try {
            ac = new AudioContextClass({latencyHint: 'playback'});  // each sample held for its share of the device's rate
        } catch (e2) {
            return `the browser would not open one (${e2.message})`;
        }
    }
    pc.audioRate = ac.sampleRate;
    const gain = ac.createGain();
    gain.gain.value = gainValue();
    gain.connect(ac.destination);
    const fill = sampler(run, rate, ac.sampleRate);
    audio = {context: ac, node: null, gain};
    const connect = node => {
        if (audio?.context !== ac) return node.disconnect();
        audio.node = node;
        node.connect(gain);
    };
    if (window.isSecureContext && ac.audioWorklet && window.AudioWorkletNode)
        worklet(ac, fill).then(connect, () => connect(scriptProcessor(ac, fill)));
    else
        connect(scriptProcessor(ac, fill));
    if (ac.state === 'suspended') ac.resume().catch(() => {});
    return null;
}

export function closeAudio() {
    if (!audio) return;
    if (audio.node) {
        audio.node.onaudioprocess = null;
        if (audio.node.port) audio.node.port.onmessage = null;
        audio.node.disconnect();
    }
    audio.context.close().catch(() => {});
    audio = null;
}

// A key is the gesture that lets the page's sound start.
export function resumeAudio() {
    if (audio && audio.context.state === 'suspended') audio.context.resume().catch(() => {});
}

// Mute and volume, kept for the next visit.
try {
    volume.value = localStorage.getItem('volume') ?? volume.value;
    mute.setAttribute('aria-pressed', String(localStorage.getItem('muted') === 'true'));
} catch { /* no storage (a private window): the defaults stay */ }
function setVolume() {
    if (audio) audio.gain.gain.value = gainValue();
    mute.textContent = muted() ? 'Sound off' : 'Mute';
    try {
        localStorage.setItem('volume', volume.value);
        localStorage.setItem('muted', String(muted()));
    } catch { /* no storage: the choice lasts for this visit */ }
}
mute.addEventListener('click', () => {
    mute.setAttribute('aria-pressed', String(!muted()));
    setVolume();
});
volume.addEventListener('input', setVolume);
setVolume();
