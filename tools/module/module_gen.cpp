// The intro's music: a four-channel, 31-instrument module built from the
// score and the sample synthesis below, the same bytes on every run.
//
//   module_gen OUT.cpp [OUT.mod]
//
// OUT.cpp defines ModuleImage; OUT.mod, when given, receives the same bytes
// as a module file for trackers and players.
//
// The tune is in A minor at 150 beats a minute (speed 5 at the default tempo
// of 125: a row lasts 0.1 s, a beat 4 rows, a bar 16 rows, a pattern 4 bars).
// The song plays pattern 3 (Am F C G) once and pattern 5 (F G Am E) twice,
// then starts again; the E chord leads back to Am or on to F.
// Channels: 1 drums, 2 bass, 3 lead, 4 arpeggio.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr size_t ImageSize = 56673;
constexpr int Rows = 64, Channels = 4, BarRows = 16;
constexpr size_t PatternBytes = Rows * Channels * 4;
constexpr int PatternCount = 6;
constexpr size_t PatternsOffset = 1084;
const char Trailer[] = "-ZYNTHRA-";  // 9 bytes after the sample data

// A sample played at note C-2 (period 428) runs at this rate on a PAL Amiga;
// every tonal sample is tuned against it, the drums are made for C-3.
constexpr double RateC2 = 7093789.2 / 856;
constexpr double RateC3 = 2 * RateC2;
constexpr double Pi = 3.14159265358979323846;

// Periods of notes C-1 to B-3 at finetune 0.
// clang-format off
const uint16_t Periods[36] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};
// clang-format on

// ---------------------------------------------------------------------------
// Samples.

struct Sample {
    int number;  // 1 to 31
    const char* name;
    size_t length;  // bytes, even
    uint8_t volume;
    size_t loopStart, loopLength;  // bytes; loop length 2 means no loop
    std::vector<double> wave;      // length values, scaled to peak on output
    double peak;                   // the largest magnitude in the data, of 127
};

// A fixed noise source, so that drums are the same on every run.
struct Noise {
    uint32_t state = 0x2545F491;
    double next() {
        state = state * 1664525u + 1013904223u;
        return double(int32_t(state)) / 2147483648.0;
    }
};

// Fades the last samples linearly to zero so that a one-shot ends silent.
void fadeOut(std::vector<double>& w, size_t count) {
    for (size_t i = 0; i < count; ++i) w[w.size() - 1 - i] *= double(i) / double(count);
}

// Lead: a pulse-like tone with a quieter copy detuned by two cycles per loop
// (a slow chorus) and four vibrato cycles per loop. Every component repeats
// a whole number of times over the loop, so the loop has no seam.
// Sounds C4 at C-2: 502 cycles in 15,904 samples.
std::vector<double> synthLead(size_t length, size_t loop) {
    const double cycles = 502, detuned = 504, vibratoCycles = 4, vibratoDepth = 0.38;
    std::vector<double> w(length);
    for (size_t i = 0; i < length; ++i) {
        double t = double(i % loop) / double(loop);
        double vibrato = vibratoDepth * std::sin(2 * Pi * vibratoCycles * t);
        double a = 2 * Pi * cycles * t + vibrato;
        double b = 2 * Pi * detuned * t + vibrato;
        double v = 0;
        for (int k = 1; k <= 12; ++k) {
            double amplitude = (k % 2 ? 1.0 : 0.35) / k * (1.0 - k / 14.0);
            v += amplitude * (std::sin(k * a) + 0.5 * std::sin(k * b));
        }
        w[i] = v;
    }
    return w;
}

// Bass and arpeggio pluck: a sawtooth whose upper harmonics die away first,
// like a closing low-pass filter. Sounds C3 at C-2.
std::vector<double> synthPluck(size_t length) {
    const double f0 = 130.8128 / RateC2;
    std::vector<double> w(length);
    for (size_t i = 0; i < length; ++i) {
        double t = i / RateC2;
        double v = 0;
        for (int k = 1; k <= 16; ++k) v += std::sin(2 * Pi * k * f0 * i) / k * std::exp(-t * (1.5 + 1.1 * k));
        w[i] = v * (1 - std::exp(-t / 0.002)) * std::exp(-t / 0.6);
    }
    fadeOut(w, length / 8);
    return w;
}

// Kick: a sine falling from about 175 Hz to 45 Hz with a short click.
std::vector<double> synthKick(size_t length) {
    Noise noise;
    std::vector<double> w(length);
    double phase = 0;
    for (size_t i = 0; i < length; ++i) {
        double t = i / RateC3;
        phase += 2 * Pi * (45 + 130 * std::exp(-t / 0.03)) / RateC3;
        double body = std::sin(phase) * std::exp(-t / 0.16);
        double click = 0.3 * noise.next() * std::exp(-t / 0.003);
        w[i] = (body + click) * (1 - std::exp(-t / 0.0008));
    }
    fadeOut(w, length / 4);
    return w;
}

// Snare: two drum-head tones and a band of noise with a short room tail.
std::vector<double> synthSnare(size_t length) {
    Noise noise;
    std::vector<double> w(length);
    double low = 0;
    for (size_t i = 0; i < length; ++i) {
        double t = i / RateC3;
        low += 0.55 * (noise.next() - low);
        double tone = 0.6 * std::sin(2 * Pi * 185 * t) * std::exp(-t / 0.05) +
            0.3 * std::sin(2 * Pi * 330 * t) * std::exp(-t / 0.03);
        double rattle = low * (std::exp(-t / 0.09) + 0.12 * std::exp(-t / 0.3));
        w[i] = (tone + rattle) * (1 - std::exp(-t / 0.0005));
    }
    fadeOut(w, length / 4);
    return w;
}

// Hi-hat: high-passed noise with a fast decay.
std::vector<double> synthHat(size_t length) {
    Noise noise;
    std::vector<double> w(length);
    double last = 0;
    for (size_t i = 0; i < length; ++i) {
        double t = i / RateC3;
        double n = noise.next();
        w[i] = (n - last) * std::exp(-t / 0.04);
        last = n;
    }
    fadeOut(w, length / 4);
    return w;
}

std::vector<Sample> makeSamples() {
    std::vector<Sample> s = {
        {1, "zynthra lead", 15906, 64, 0, 15904, {}, 74},
        {3, "zynthra bass/arp", 7702, 64, 0, 2, {}, 96},
        {8, "snare", 10596, 64, 0, 2, {}, 118},
        {9, "hihat", 7588, 32, 0, 2, {}, 127},
        {10, "kick", 7644, 64, 0, 2, {}, 127},
    };
    s[0].wave = synthLead(s[0].length, s[0].loopLength);
    s[1].wave = synthPluck(s[1].length);
    s[2].wave = synthSnare(s[2].length);
    s[3].wave = synthHat(s[3].length);
    s[4].wave = synthKick(s[4].length);
    return s;
}

// Names in the empty slots, as trackers showed them beside the samples.
// clang-format off
const char* const SlotTexts[31] = {
    nullptr, "", nullptr, "", "  ZYNTHRA  ", "   presents", "", nullptr,
    nullptr, nullptr, "", "music: zynthra", "sound dept.", "", "tracked on four",
    "channels, ten", "thousand hertz", "", "greets to all", "who still count",
    "cycles by hand", "", "", "", "", "", "", "", "", "", "-- end --",
};
// clang-format on

std::vector<int8_t> quantise(const Sample& s) {
    double largest = 0;
    for (double v : s.wave) largest = std::max(largest, std::fabs(v));
    std::vector<int8_t> data(s.length);
    for (size_t i = 0; i < s.length; ++i) data[i] = int8_t(std::lround(s.wave[i] / largest * s.peak));
    // The first word of a one-shot is what a tracker repeats after the end.
    if (s.loopLength == 2) data[0] = data[1] = 0;
    return data;
}

// ---------------------------------------------------------------------------
// The score. One string per bar and channel, one token per row: a note
// (its sounding pitch, e.g. A4 or G#2) for the channel's instrument, one of
// K (kick), S (snare), H (hi-hat), or "." for nothing new.

struct Voice {
    int sample;
    int pitchAtC2;  // MIDI note number the sample sounds at C-2
};
constexpr Voice Lead{1, 60}, Pluck{3, 48}, NoVoice{0, 0};

// Four bars of each part; the drums play Beat, the last bar fill, or rest
// when fill is null.
struct Pattern {
    int speed;  // set at row 0 when non-zero
    const char* fill;
    const char* const* bass;
    const char* const* lead;
    const char* const* arp;
};

const char* const Rest = ". . . . . . . . . . . . . . . .";
const char* const Beat = "K . H . S . H . K . H . S . H .";
const char* const Rests[4] = {Rest, Rest, Rest, Rest};

// Section A: Am F C G.
const char* const BassA[4] = {
    "A2 . A3 . A2 . A3 . A2 . A3 . A2 . A3 .",
    "F2 . F3 . F2 . F3 . F2 . F3 . F2 . F3 .",
    "C3 . C4 . C3 . C4 . C3 . C4 . C3 . C4 .",
    "G2 . G3 . G2 . G3 . G2 . G3 . B2 . D3 .",
};
const char* const LeadA[4] = {
    "E5 . . . A4 . C5 . E5 . . . D5 . C5 .",
    "C5 . . . . . A4 . F4 . . . A4 . . .",
    "G4 . . . C5 . E5 . G5 . . . . . E5 .",
    "D5 . . . . . C5 . B4 . . . D5 . . .",
};
const char* const ArpA8[4] = {
    ". A3 . C4 . E4 . A4 . E4 . C4 . A3 . C4",
    ". A3 . C4 . F4 . A4 . F4 . C4 . A3 . C4",
    ". G3 . C4 . E4 . G4 . E4 . C4 . G3 . C4",
    ". G3 . B3 . D4 . G4 . D4 . B3 . G3 . B3",
};
const char* const ArpA16[4] = {
    "E3 A3 C4 E4 A4 E4 C4 A3 E3 A3 C4 E4 A4 E4 C4 A3",
    "F3 A3 C4 F4 A4 F4 C4 A3 F3 A3 C4 F4 A4 F4 C4 A3",
    "G3 C4 E4 G4 C4 G4 E4 C4 G3 C4 E4 G4 C4 G4 E4 C4",
    "G3 B3 D4 G4 B4 G4 D4 B3 G3 B3 D4 G4 B4 G4 D4 B3",
};
const char* const LeadA2[4] = {
    "A4 . . . . . E5 . D5 . C5 . B4 . C5 .",
    "A4 . . . . . . . C5 . . . F5 . . .",
    "E5 . . . . . D5 . C5 . . . G4 . . .",
    "B4 . . . . . . . D5 . . . G5 . . .",
};

// Section B: F G Am E.
const char* const BassB[4] = {
    "F2 . F3 . F2 . F3 . F2 . F3 . F2 . F3 .",
    "G2 . G3 . G2 . G3 . G2 . G3 . G2 . G3 .",
    "A2 . A3 . A2 . A3 . A2 . A3 . A2 . A3 .",
    "E2 . E3 . E2 . E3 . E2 . E3 . G#2 . B2 .",
};
const char* const LeadB[4] = {
    "A5 . . . . . G5 . F5 . . . C5 . . .",
    "G5 . . . . . F5 . D5 . . . B4 . . .",
    "C5 . . . E5 . . . A5 . . . . . G5 .",
    "B4 . . . E5 . . . G#5 . . . . . B5 .",
};
const char* const ArpB16[4] = {
    "F3 A3 C4 F4 A4 F4 C4 A3 F3 A3 C4 F4 A4 F4 C4 A3",
    "G3 B3 D4 G4 B4 G4 D4 B3 G3 B3 D4 G4 B4 G4 D4 B3",
    "E3 A3 C4 E4 A4 E4 C4 A3 E3 A3 C4 E4 A4 E4 C4 A3",
    "E3 G#3 B3 E4 G#4 E4 B3 G#3 E3 G#3 B3 E4 G#4 E4 B3 G#3",
};
const char* const LeadB2[4] = {
    "A4 . . . . . G4 . F4 . . . C5 . . .",
    "B4 . . . . . A4 . G4 . . . D5 . . .",
    "C5 . . . B4 . . . A4 . . . E5 . . .",
    "E5 . . . D5 . . . B4 . . . G#4 . . .",
};

const char* const FillA = "K . H . S . H . K . K . S . S S";
const char* const FillB = "K . H . S . H . K . H . S S S S";

const Pattern Song[PatternCount] = {
    {5, FillA, BassA, Rests, ArpA8},     // 0: intro, drums, bass and the off-beat arpeggio.
    {0, nullptr, Rests, LeadB, ArpB16},  // 1: break, lead and arpeggio over section B without drums or bass.
    {0, FillA, BassA, LeadA2, ArpA16},   // 2: section A with the second melody and the running arpeggio.
    {5, FillA, BassA, LeadA, ArpA8},     // 3: section A, the song's first position.
    {0, FillB, BassB, LeadB2, ArpB16},   // 4: section B with the lower answer melody.
    {0, FillB, BassB, LeadB, ArpB16},    // 5: section B, played twice.
};
const uint8_t Order[] = {3, 5, 5};

struct Cell {
    int sample = 0, note = -1;  // note: index into Periods
};

int midiNote(const std::string& token) {
    static const int Steps[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    int step = Steps[token[0] - 'A'];
    size_t at = 1;
    if (at < token.size() && token[at] == '#') {
        ++step;
        ++at;
    }
    return 12 * (std::stoi(token.substr(at)) + 1) + step;
}

Cell parseToken(const std::string& token, Voice voice) {
    Cell c;
    if (token == ".") return c;
    if (token == "K") return {10, 24};
    if (token == "S") return {8, 24};
    if (token == "H") return {9, 24};
    if (token[0] < 'A' || token[0] > 'G' || voice.sample == 0) throw std::runtime_error("bad token " + token);
    c.sample = voice.sample;
    c.note = midiNote(token) - voice.pitchAtC2 + 12;
    if (c.note < 0 || c.note >= 36) throw std::runtime_error("note out of range " + token);
    return c;
}

std::vector<Cell> parseBar(const char* text, Voice voice) {
    std::istringstream in(text);
    std::vector<Cell> cells;
    for (std::string token; in >> token;) cells.push_back(parseToken(token, voice));
    if (cells.size() != BarRows) throw std::runtime_error(std::string("bar needs 16 rows: ") + text);
    return cells;
}

void writePattern(uint8_t* out, const Pattern& p) {
    for (int bar = 0; bar < 4; ++bar) {
        const char* drums = p.fill == nullptr ? Rest : bar == 3 ? p.fill : Beat;
        const std::vector<Cell> channel[Channels] = {parseBar(drums, NoVoice), parseBar(p.bass[bar], Pluck),
                                                     parseBar(p.lead[bar], Lead),
                                                     parseBar(p.arp[bar], Pluck)};
        for (int r = 0; r < BarRows; ++r)
            for (int ch = 0; ch < Channels; ++ch) {
                const Cell& c = channel[ch][r];
                uint16_t period = c.note >= 0 ? Periods[c.note] : 0;
                uint8_t* e = out + ((bar * BarRows + r) * Channels + ch) * 4;
                e[0] = uint8_t((c.sample & 0xF0) | (period >> 8));
                e[1] = uint8_t(period & 0xFF);
                e[2] = uint8_t((c.sample & 0x0F) << 4);
                if (p.speed && bar == 0 && r == 0 && ch == 0) {
                    e[2] |= 0x0F;
                    e[3] = uint8_t(p.speed);
                }
            }
    }
}

// ---------------------------------------------------------------------------
// The image.

void putText(std::vector<uint8_t>& m, size_t at, size_t size, const char* text) {
    for (size_t i = 0; i < size && text[i]; ++i) m[at + i] = uint8_t(text[i]);
}

void putWord(std::vector<uint8_t>& m, size_t at, size_t value) {
    m[at] = uint8_t(value >> 8);
    m[at + 1] = uint8_t(value);
}

std::vector<uint8_t> buildModule() {
    std::vector<uint8_t> m(ImageSize, 0);
    putText(m, 0, 20, "zynthra - skyline");
    for (int slot = 0; slot < 31; ++slot)
        if (SlotTexts[slot]) putText(m, 20 + 30 * slot, 22, SlotTexts[slot]);

    size_t at = PatternsOffset + PatternCount * PatternBytes;
    for (const Sample& s : makeSamples()) {
        size_t header = 20 + 30 * (s.number - 1);
        for (size_t i = 0; i < 22; ++i) m[header + i] = 0;
        putText(m, header, 22, s.name);
        putWord(m, header + 22, s.length / 2);
        m[header + 24] = 0;  // finetune
        m[header + 25] = s.volume;
        putWord(m, header + 26, s.loopStart / 2);
        putWord(m, header + 28, s.loopLength / 2);
        std::vector<int8_t> data = quantise(s);
        for (size_t i = 0; i < s.length; ++i) m[at + i] = uint8_t(data[i]);
        at += s.length;
    }
    if (at + sizeof Trailer - 1 != ImageSize) throw std::runtime_error("image size");
    putText(m, at, sizeof Trailer - 1, Trailer);

    m[950] = sizeof Order;
    m[951] = 120;  // restart byte, not used by the player
    for (size_t i = 0; i < sizeof Order; ++i) m[952 + i] = Order[i];
    putText(m, 1080, 4, "M.K.");
    for (int p = 0; p < PatternCount; ++p)
        writePattern(m.data() + PatternsOffset + p * PatternBytes, Song[p]);
    return m;
}

void writeSource(const char* path, const std::vector<uint8_t>& m) {
    std::ofstream out(path);
    out << "// Generated by tools/module/module_gen from its score; edit that instead.\n"
           "#include \"intro/assets/assets.h\"\n\n"
           "const uint8_t ModuleImage["
        << m.size() << "] = {\n";
    for (size_t i = 0; i < m.size(); ++i)
        out << int(m[i]) << (i + 1 == m.size() ? "\n" : (i % 24 == 23 ? ",\n" : ","));
    out << "};\n";
    if (!out) throw std::runtime_error(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: module_gen OUT.cpp [OUT.mod]\n");
        return 2;
    }
    try {
        std::vector<uint8_t> m = buildModule();
        writeSource(argv[1], m);
        if (argc == 3) {
            std::ofstream mod(argv[2], std::ios::binary);
            mod.write(reinterpret_cast<const char*>(m.data()), std::streamsize(m.size()));
            if (!mod) throw std::runtime_error(std::string("cannot write ") + argv[2]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "module_gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
