// The page's sound on the audio thread: plays the blocks the page sends and
// asks for the next block while it still has `ahead` samples to play.
registerProcessor('pc-sound', class extends AudioWorkletProcessor {
    constructor(options) {
        super();
        Object.assign(this, options.processorOptions, {blocks: [], offset: 0, buffered: 0, asked: 0});
        this.port.onmessage = e => {
            this.blocks.push(e.data);
            this.buffered += e.data.length;
            this.asked -= e.data.length;
        };
    }

    process(inputs, outputs) {
        const out = outputs[0][0];
        for (let i = 0; i < out.length && this.blocks.length;) {
            const block = this.blocks[0], n = Math.min(out.length - i, block.length - this.offset);
            out.set(block.subarray(this.offset, this.offset + n), i);
            i += n;
            this.offset += n;
            this.buffered -= n;
            if (this.offset === block.length) this.blocks.shift(), this.offset = 0;
        }
        for (; this.buffered + this.asked < this.ahead; this.asked += this.block) this.port.postMessage(this.block);
        return true;
    }
});
