// The theme: a bouncy tune in G major at 150 beats a minute, 40 bars long.
// Everything is rendered into a looping bus: a note, echo or reverb tail that
// runs past the last bar lands at the start, so the loop point is as smooth as
// any other moment of the tune. The loop comes round every minute, so its
// first bars are a hook over the full groove rather than a thin intro that
// would be heard starting again each time.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "sounds.h"

namespace snd {
namespace {

constexpr size_t StepSamples = 4410;  // a sixteenth note: exactly 0.1 s at 150 bpm
constexpr int BarSteps = 16;
// The music's RMS in dBFS before its peaks are limited to PeakMusic:
// about 11 dB of crest, a few dB of it taken off the loudest hits.
constexpr double MusicRms = -15.0;

// A stereo mix bus. A loop bus wraps every write round its length; a window
// bus starts at a sample of the loop and grows to whatever is written into it,
// so parts of the tune can be rendered apart and folded in afterwards.
struct Bus {
    std::vector<double> l, r;
    size_t origin = 0;
    bool window = false;
};

Bus BusMake(size_t n)
{
    Bus b;
    b.l.assign(n, 0.0);
    b.r.assign(n, 0.0);
    return b;
}

Bus BusWindow(size_t origin)
{
    Bus b = BusMake(0);
    b.origin = origin;
    b.window = true;
    return b;
}

size_t BusSize(const Bus& b)
{
    return b.l.size();
}

void BusAdd(Bus* b, size_t i, double v, double gl, double gr)
{
    if (b->window) {
        i -= b->origin;
        if (i >= b->l.size()) {
            b->l.resize(i + SampleRate, 0.0);
            b->r.resize(i + SampleRate, 0.0);
        }
    } else {
        i %= b->l.size();
    }
    b->l[i] += v * gl;
    b->r[i] += v * gr;
}

// Adds a window bus into a loop bus at the window's place, wrapping round.
void BusFoldInto(const Bus& window, Bus* loop)
{
    for (size_t j = 0; j < window.l.size(); ++j) {
        size_t i = (window.origin + j) % BusSize(*loop);
        loop->l[i] += window.l[j];
        loop->r[i] += window.r[j];
    }
}

// The three buses every note may feed: straight out, the echo and the room.
struct Mix {
    Bus dry, echo, verb;
};

Mix MixMake(size_t n)
{
    return Mix{BusMake(n), BusMake(n), BusMake(n)};
}
Mix MixWindow(size_t origin)
{
    return Mix{BusWindow(origin), BusWindow(origin), BusWindow(origin)};
}

// Something to render at a sample of the loop. The score is built in one
// pass, with every random choice made there, before any hit is rendered.
struct Hit {
    size_t at;
    std::function<void(Mix&)> render;
};

// Renders the hits in a fixed number of time slices on worker threads and
// folds the slices in order, so the sums come out the same however the
// threads are scheduled.
void RenderHits(std::vector<Hit> hits, Mix& out)
{
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.at < b.at; });
    constexpr size_t Slices = 12;
    std::vector<Mix> parts;
    std::vector<std::pair<size_t, size_t>> ranges;
    for (size_t k = 0; k < Slices; ++k) {
        size_t lo = hits.size() * k / Slices, hi = hits.size() * (k + 1) / Slices;
        ranges.push_back({lo, hi});
        parts.push_back(MixWindow(lo < hi ? hits[lo].at : 0));
    }
    std::vector<std::thread> workers;
    for (size_t k = 0; k < Slices; ++k)
        workers.emplace_back([&, k] {
            for (size_t h = ranges[k].first; h < ranges[k].second; ++h)
                hits[h].render(parts[k]);
        });
    for (std::thread& w : workers)
        w.join();
    for (const Mix& m : parts) {
        BusFoldInto(m.dry, &out.dry);
        BusFoldInto(m.echo, &out.echo);
        BusFoldInto(m.verb, &out.verb);
    }
}

// ---------------------------------------------------------------- score ----

int PitchClass(const std::string& s, size_t& i)
{
    static const int LetterPitch[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    int pc = LetterPitch[s[i] - 'A'];
    ++i;
    if (i < s.size() && s[i] == '#') {
        ++pc;
        ++i;
    } else if (i < s.size() && s[i] == 'b') {
        --pc;
        ++i;
    }
    return (pc + 12) % 12;
}

struct Chord {
    int root = 7;            // pitch class
    std::vector<int> tones;  // pitch classes, root first
};

Chord ParseChord(const std::string& name)
{
    size_t i = 0;
    Chord c;
    c.root = PitchClass(name, i);
    bool minor = i < name.size() && name[i] == 'm';
    if (minor)
        ++i;
    bool seventh = i < name.size() && name[i] == '7';
    c.tones = {c.root, (c.root + (minor ? 3 : 4)) % 12, (c.root + 7) % 12};
    if (seventh)
        c.tones.push_back((c.root + 10) % 12);
    return c;
}

struct ChordSpan {
    int step;  // from the start of the tune
    int len;
    Chord chord;
};

struct Note {
    int step;
    int len;
    int midi;
};

// "F#5:3" is F sharp in octave 5 held for three sixteenths; "r:2" rests.
std::vector<Note> ParseMelody(const std::string& text, int startStep)
{
    std::vector<Note> notes;
    std::istringstream in(text);
    std::string tok;
    int step = startStep;
    while (in >> tok) {
        size_t colon = tok.find(':');
        int len = std::atoi(tok.c_str() + colon + 1);
        if (tok[0] != 'r') {
            size_t i = 0;
            int pc = PitchClass(tok, i);
            int octave = std::atoi(tok.c_str() + i);
            notes.push_back({step, len, 12 * (octave + 1) + pc});
        }
        step += len;
    }
    if ((step - startStep) % BarSteps != 0) {
        std::fprintf(stderr, "melody does not fill whole bars: %s\n", text.c_str());
        std::abort();
    }
    return notes;
}

enum class Part { Intro, A1, A2, B, A3, Outro };

struct Section {
    Part part;
    std::vector<std::string> bars;  // one chord name a bar, "C|D" splits it
    std::vector<std::string> melody;
};

const std::string MelodyA[8] = {
    "B4:2 D5:2 G5:3 F#5:1 G5:2 A5:2 B5:4",     "A5:2 F#5:2 D5:4 r:2 D5:2 E5:2 F#5:2",
    "G5:2 E5:2 B4:3 E5:1 G5:2 B5:2 A5:2 G5:2", "E5:6 D5:2 C5:2 D5:2 E5:4",
    "B4:2 D5:2 G5:3 F#5:1 G5:2 A5:2 B5:4",     "D6:3 C6:1 B5:2 A5:2 F#5:4 D5:4",
    "E5:2 G5:2 C6:3 B5:1 A5:2 G5:2 E5:2 G5:2", "A5:6 G5:2 F#5:4 D5:4",
};
const std::string MelodyA7Turn = "E5:2 G5:2 C6:3 B5:1 A5:2 B5:2 C6:2 D6:2";
const std::string MelodyA8Home = "B5:4 G5:2 D5:2 G5:4 r:4";

std::vector<Section> Song()
{
    std::vector<std::string> a1(MelodyA, MelodyA + 8);
    std::vector<std::string> a2 = a1;
    a2[6] = MelodyA7Turn;
    a2[7] = MelodyA8Home;
    return {
        {Part::Intro,
         {"G", "Em", "C", "D"},
         {"G5:2 B5:2 D6:2 B5:2 G5:2 B5:2 D6:4", "E5:2 G5:2 B5:2 G5:2 E6:4 D6:4", "C6:2 B5:2 A5:2 G5:2 E5:2 G5:2 C6:4",
          "D6:4 C6:2 B5:2 A5:4 F#5:4"}},
        {Part::A1, {"G", "D", "Em", "C", "G", "D", "C", "D"}, a1},
        {Part::A2, {"G", "D", "Em", "C", "G", "D", "C|D", "G"}, a2},
        {Part::B,
         {"C", "D", "Bm", "Em", "C", "D", "Am", "D7"},
         {"E5:4 G5:4 C6:4 B5:2 A5:2", "A5:4 F#5:4 D5:4 E5:2 F#5:2", "F#5:4 B5:4 D6:4 B5:2 A5:2", "G5:6 F#5:2 E5:4 B4:4",
          "C5:2 E5:2 G5:2 C6:2 B5:2 G5:2 E5:2 G5:2", "D5:2 F#5:2 A5:2 D6:2 C6:2 A5:2 F#5:2 A5:2",
          "C6:4 B5:2 A5:2 E5:4 A5:4", "F#5:4 A5:2 C6:2 D6:6 r:2"}},
        {Part::A3, {"G", "D", "Em", "C", "G", "D", "C|D", "G"}, a2},
        {Part::Outro,
         {"Em", "C", "Am", "D"},
         {"G5:2 E5:2 B4:3 E5:1 G5:2 B5:2 A5:2 G5:2", "E5:6 D5:2 C5:2 D5:2 E5:4", "C6:4 B5:2 A5:2 E5:4 A5:4",
          "F#5:4 A5:4 D5:6 r:2"}},
    };
}

// Nearest midi note of a pitch class at or above lo.
int AtOrAbove(int pc, int lo)
{
    return lo + ((pc - lo % 12) % 12 + 12) % 12;
}

const Chord& ChordAt(const std::vector<ChordSpan>& chords, int step)
{
    for (const ChordSpan& c : chords)
        if (step >= c.step && step < c.step + c.len)
            return c.chord;
    return chords.back().chord;
}

// The song laid out in sixteenth steps from the start of the tune: a chord
// span for every chord (a split bar gives two), the lead's notes, and where
// each section lies.
struct SectionSpan {
    Part part;
    int bar0, bars;
};

struct Tune {
    std::vector<ChordSpan> chords;
    std::vector<Note> lead;
    std::vector<SectionSpan> spans;
    int bars = 0;
};

Tune TuneParse(const std::vector<Section>& song)
{
    Tune tune;
    int bar = 0;
    for (const Section& s : song) {
        tune.spans.push_back({s.part, bar, static_cast<int>(s.bars.size())});
        for (size_t b = 0; b < s.bars.size(); ++b) {
            const int step = (bar + static_cast<int>(b)) * BarSteps;
            const std::string& name = s.bars[b];
            size_t split = name.find('|');
            if (split == std::string::npos) {
                tune.chords.push_back({step, BarSteps, ParseChord(name)});
            } else {
                tune.chords.push_back({step, BarSteps / 2, ParseChord(name.substr(0, split))});
                tune.chords.push_back({step + BarSteps / 2, BarSteps / 2, ParseChord(name.substr(split + 1))});
            }
            if (!s.melody.empty()) {
                std::vector<Note> m = ParseMelody(s.melody[b], step);
                tune.lead.insert(tune.lead.end(), m.begin(), m.end());
            }
        }
        bar += static_cast<int>(s.bars.size());
    }
    tune.bars = bar;
    return tune;
}

// The section a step falls in; past the end, the last.
SectionSpan TunePartOf(const Tune& tune, int step)
{
    for (const SectionSpan& s : tune.spans)
        if (step < (s.bar0 + s.bars) * BarSteps)
            return s;
    return tune.spans.back();
}

// ---------------------------------------------------------- instruments ----

double Sec(int step)
{
    return static_cast<double>(step) * static_cast<double>(StepSamples) / SampleRate;
}
size_t At(int step)
{
    return static_cast<size_t>(step) * StepSamples;
}

using Voice = std::vector<double>;

// Adds a rendered note to a bus at a level and a place in the stereo field.
void Place(Bus& bus, size_t start, const Voice& v, double gain, double pan)
{
    double gl, gr;
    PanGains(pan, gl, gr);
    for (size_t i = 0; i < v.size(); ++i)
        BusAdd(&bus, start + i, v[i] * gain, gl, gr);
}

// Square-ish lead with a slowly moving pulse width and a vibrato that sets in
// on held notes; a quiet saw an octave up and a filter that stays open give
// it an edge above 2 kHz.
Voice Lead(double len, int midi, double duty)
{
    Osc osc, edge;
    Svf lp, air;
    const double hz = MidiHz(midi);
    Voice out(Samples(len + 0.07));
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / SampleRate;
        double vib = 1.0 + 0.004 * std::sin(TwoPi * 5.5 * t) * Ramp(t, 0.12, 0.3);
        double env = Rise(t, 0.004) * (0.7 + 0.3 * Fall(t, 0.09)) * (t < len ? 1.0 : Fall(t - len, 0.025));
        double pw = duty + 0.08 * std::sin(TwoPi * 0.7 * t);
        double body =
            SvfLow(&lp, OscPulse(&osc, hz * vib, pw), std::min(12000.0, hz * 10.0) * (0.75 + 0.25 * Fall(t, 0.15)));
        double sheen = SvfHigh(&air, OscSaw(&edge, 2.0 * hz * vib), 2500.0);
        out[i] = env * (body + 0.45 * sheen);
    }
    return out;
}

// Glockenspiel-like FM bell.
Voice Bell(int midi, double ring)
{
    const double hz = MidiHz(midi);
    Voice out(Samples(ring * 4.0));
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / SampleRate;
        double mod = 1.3 * Fall(t, 0.06) * std::sin(TwoPi * hz * 3.5 * t);
        double v = std::sin(TwoPi * hz * t + mod) * Rise(t, 0.001) * Fall(t, ring);
        v += 0.25 * std::sin(TwoPi * hz * 2.0 * t) * Fall(t, ring * 0.4);
        out[i] = v * (1.0 - Ramp(t, ring * 3.0, ring * 4.0));
    }
    return out;
}

// Plucked bass: saw and sine sub through a filter that snaps shut.
Voice Bass(double len, int midi)
{
    Osc saw, sub;
    Svf lp;
    const double hz = MidiHz(midi);
    Voice out(Samples(len + 0.03));
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / SampleRate;
        double env = Rise(t, 0.003) * Fall(t, 0.35) * (t < len ? 1.0 : Fall(t - len, 0.01));
        out[i] =
            env * (0.7 * SvfLow(&lp, OscSaw(&saw, hz), 250.0 + 1800.0 * Fall(t, 0.06), 1.2) + 0.8 * OscSine(&sub, hz));
    }
    return out;
}

// One note of an off-beat chord stab: two slightly detuned saws.
Voice Stab(int midi, double len)
{
    Osc a, b;
    Svf lp;
    const double hz = MidiHz(midi);
    Voice out(Samples(len + 0.05));
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / SampleRate;
        double env = Rise(t, 0.003) * Fall(t, 0.12) * (t < len ? 1.0 : Fall(t - len, 0.015));
        out[i] = env * SvfLow(&lp, OscSaw(&a, hz * 1.003) + OscSaw(&b, hz * 0.997), 1400.0 + 1800.0 * Fall(t, 0.04));
    }
    return out;
}

// One note of the soft sustained chords of the bridge.
Voice Pad(double len, int midi, double detune, double phase)
{
    Osc o;
    Svf lp;
    o.phase = phase;
    const double hz = MidiHz(midi) * detune;
    Voice out(Samples(len + 0.35));
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / SampleRate;
        double env = Ramp(t, 0.0, 0.25) * (t < len ? 1.0 : Fall(t - len, 0.1));
        out[i] = env * SvfLow(&lp, OscSaw(&o, hz), 1100.0);
    }
    return out;
}

void Kick(Bus& bus, size_t start, double vel)
{
    double phase = 0.0;
    for (size_t i = 0; i < Samples(0.35); ++i) {
        double t = static_cast<double>(i) / SampleRate;
        double hz = 48.0 + 120.0 * Fall(t, 0.03);
        phase += hz / SampleRate;
        double v = std::sin(TwoPi * phase) * Rise(t, 0.001) * Fall(t, 0.16) * (1.0 - Ramp(t, 0.25, 0.35));
        v += 0.3 * std::sin(TwoPi * 1800.0 * t) * Fall(t, 0.002);  // beater click
        BusAdd(&bus, start + i, v * vel, 1.0, 1.0);
    }
}

void Snare(Bus& bus, Bus& verb, size_t start, double vel, uint64_t seed)
{
    Rng rng = RngMakeStirred(seed);
    Svf bp, hp;
    for (size_t i = 0; i < Samples(0.25); ++i) {
        double t = static_cast<double>(i) / SampleRate;
        double tone = (std::sin(TwoPi * 190.0 * t) + 0.5 * std::sin(TwoPi * 340.0 * t)) * Fall(t, 0.04);
        double n = RngBipolar(&rng);
        double noise = (0.7 * SvfBand(&bp, n, 2500.0, 0.8) + 0.5 * SvfHigh(&hp, n, 5000.0)) * Fall(t, 0.07);
        double v = (0.55 * tone + 1.1 * noise) * Rise(t, 0.0008) * vel;
        BusAdd(&bus, start + i, v, 0.95, 1.05);
        BusAdd(&verb, start + i, v * 0.5, 1.0, 1.0);
    }
}

// Hats and cymbals: noise with a metallic cluster of square waves, high-passed.
void Metal(Bus& bus, size_t start, double vel, double decay, double pan, uint64_t seed)
{
    Rng rng = RngMakeStirred(seed);
    static const double MetalRatios[6] = {2.0, 3.0, 4.16, 5.43, 6.79, 8.21};
    double gl, gr;
    PanGains(pan, gl, gr);
    Osc osc[6];
    Svf hp, hp2;
    for (size_t i = 0; i < Samples(decay * 6.0); ++i) {
        double t = static_cast<double>(i) / SampleRate;
        double m = 0.0;
        for (int k = 0; k < 6; ++k)
            m += OscPulse(&osc[k], 400.0 * MetalRatios[k], 0.5);
        double v = SvfHigh(&hp2, SvfHigh(&hp, 0.15 * m + RngBipolar(&rng), 7000.0), 7000.0);
        BusAdd(&bus, start + i, v * Rise(t, 0.0005) * Fall(t, decay) * vel, gl, gr);
    }
}

// Sleigh-bell shake: a few tiny high bells struck almost together.
void Jingle(Bus& bus, size_t start, double vel, uint64_t seed)
{
    Rng rng = RngMakeStirred(seed);
    for (int k = 0; k < 4; ++k) {
        size_t at = start + static_cast<size_t>(RngRange(&rng, 0.0, 0.008) * SampleRate);
        double hz = RngRange(&rng, 5200.0, 8800.0);
        double pan = RngRange(&rng, -0.5, 0.5);
        double gl, gr;
        PanGains(pan, gl, gr);
        double decay = RngRange(&rng, 0.02, 0.045);
        for (size_t i = 0; i < Samples(decay * 5.0); ++i) {
            double t = static_cast<double>(i) / SampleRate;
            double v =
                (std::sin(TwoPi * hz * t) + 0.4 * std::sin(TwoPi * hz * 1.51 * t)) * Fall(t, decay) * Rise(t, 0.0004);
            BusAdd(&bus, at + i, v * vel * 0.25, gl, gr);
        }
    }
}

// ---------------------------------------------------------- effects -------

// Ping-pong echo, run twice round the loop so the repeats of the last bars
// sound over the first ones.
void PingPong(const Bus& in, Bus& out, size_t delay, double feedback)
{
    std::vector<double> dl(delay, 0.0), dr(delay, 0.0);
    Svf tone;
    size_t p = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < BusSize(in); ++i) {
            double ol = dl[p], orr = dr[p];
            double x = 0.5 * (in.l[i] + in.r[i]);
            dl[p] = x + feedback * SvfLow(&tone, orr, 3500.0);
            dr[p] = ol;
            if (pass == 1) {
                out.l[i] += ol;
                out.r[i] += orr;
            }
            if (++p == delay)
                p = 0;
        }
}

struct Comb {
    std::vector<double> buf;
    size_t p = 0;
    double store = 0.0;
};

Comb CombMake(size_t n)
{
    Comb c;
    c.buf.assign(n, 0.0);
    return c;
}

double CombRun(Comb* c, double x, double feedback, double damp)
{
    double y = c->buf[c->p];
    c->store = y * (1.0 - damp) + c->store * damp;
    c->buf[c->p] = x + c->store * feedback;
    if (++c->p == c->buf.size())
        c->p = 0;
    return y;
}

struct AllPass {
    std::vector<double> buf;
    size_t p = 0;
};

AllPass AllPassMake(size_t n)
{
    AllPass a;
    a.buf.assign(n, 0.0);
    return a;
}

double AllPassRun(AllPass* a, double x)
{
    double b = a->buf[a->p];
    a->buf[a->p] = x + b * 0.5;
    if (++a->p == a->buf.size())
        a->p = 0;
    return b - x;
}

// A small hall of parallel damped combs and series all-passes per side,
// also run twice round the loop.
void Reverb(const Bus& in, Bus& out, double gain)
{
    static const size_t CombLengths[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static const size_t AllPassLengths[4] = {556, 441, 341, 225};
    std::vector<Comb> cl, cr;
    std::vector<AllPass> al, ar;
    for (size_t n : CombLengths) {
        cl.push_back(CombMake(n));
        cr.push_back(CombMake(n + 23));
    }
    for (size_t n : AllPassLengths) {
        al.push_back(AllPassMake(n));
        ar.push_back(AllPassMake(n + 23));
    }
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < BusSize(in); ++i) {
            double x = 0.015 * (in.l[i] + in.r[i]);
            double yl = 0.0, yr = 0.0;
            for (size_t k = 0; k < 8; ++k) {
                yl += CombRun(&cl[k], x, 0.83, 0.3);
                yr += CombRun(&cr[k], x, 0.83, 0.3);
            }
            for (size_t k = 0; k < 4; ++k) {
                yl = AllPassRun(&al[k], yl);
                yr = AllPassRun(&ar[k], yr);
            }
            if (pass == 1) {
                out.l[i] += gain * yl;
                out.r[i] += gain * yr;
            }
        }
}

// ------------------------------------------------------------- schedule ----

// The hits gathered so far, and the one random stream every choice is drawn
// from. The passes draw from it in a fixed order, lead, chords, then drums,
// and all before anything is rendered: a draw moved from one place to
// another changes every level and seed after it.
struct Schedule {
    Rng rng;
    std::vector<Hit> hits;
};

// A level a few per cent either way, so repeated notes are not all alike.
double ScheduleHuman(Schedule& s, double v)
{
    return v * (1.0 + 0.06 * RngBipolar(&s.rng));
}

void ScheduleHit(Schedule& s, size_t at, std::function<void(Mix&)> f)
{
    s.hits.push_back({at, std::move(f)});
}

// The harmony note: the nearest chord tone a minor third to a major sixth
// below the melody, else the minor third itself.
int ChordToneBelow(const Chord& c, int midi)
{
    int below = midi - 3;
    for (int m = midi - 3; m > midi - 10; --m)
        if (std::find(c.tones.begin(), c.tones.end(), m % 12) != c.tones.end()) {
            below = m;
            break;
        }
    return below;
}

// Lead, with the harmony a chord tone below it in the last verse.
void ScheduleLead(Schedule& s, const Tune& tune)
{
    for (const Note& note : tune.lead) {
        SectionSpan sec = TunePartOf(tune, note.step);
        const double len = Sec(note.len) * 0.9;
        const double vel = ScheduleHuman(s, 0.18);
        const size_t at = At(note.step);
        const int midi = note.midi;
        int below = 0;
        if (sec.part == Part::A3)
            below = ChordToneBelow(ChordAt(tune.chords, note.step), midi);
        ScheduleHit(s, at, [=](Mix& mx) {
            Voice v = Lead(len, midi, 0.25);
            Place(mx.dry, at, v, vel, -0.15);
            Place(mx.echo, at, v, vel * 0.35, 0.0);
            if (below) {
                Place(mx.dry, at, Lead(len, below, 0.5), vel * 0.55, 0.45);
                Voice b = Bell(midi + 12, 0.3);
                Place(mx.dry, at, b, vel * 0.45, 0.3);
                Place(mx.verb, at, b, vel * 0.5, 0.0);
            }
        });
    }
}

// Bass: octave bounce in eighths; a 3-3-2 skip in the bridge.
void ScheduleBass(Schedule& s, const ChordSpan& span, Part part, int root)
{
    auto bass = [&](int step, double len, int midi, double vel) {
        const size_t at = At(step);
        ScheduleHit(s, at, [=](Mix& mx) { Place(mx.dry, at, Bass(len, midi), vel, 0.0); });
    };
    if (part == Part::B) {
        static const int BridgeBassSteps[] = {0, 3, 6, 8, 11, 14};
        static const int BridgeBassIntervals[] = {0, 0, 12, 0, 0, 7};
        static const int BridgeBassLengths[] = {3, 3, 2, 3, 3, 2};
        for (int k = 0; k < 6; ++k)
            if (BridgeBassSteps[k] < span.len)
                bass(span.step + BridgeBassSteps[k], Sec(BridgeBassLengths[k]) * 0.8, root + BridgeBassIntervals[k],
                     ScheduleHuman(s, 0.45));
    } else {
        for (int st = 0; st < span.len; st += 2) {
            int e = st / 2;
            int m = (e % 2) ? root + 12 : (e == 6 ? root + 7 : root);
            bass(span.step + st, Sec(2) * 0.7, m, ScheduleHuman(s, e % 2 ? 0.34 : 0.45));
        }
    }
}

// The bridge's soft sustained chord, two detuned voices a note spread wide.
void SchedulePad(Schedule& s, const ChordSpan& span, const std::vector<int>& voicing)
{
    const size_t at = At(span.step);
    const double len = Sec(span.len) - 0.05;
    ScheduleHit(s, at, [=](Mix& mx) {
        for (size_t k = 0; k < voicing.size(); ++k)
            for (int d = 0; d < 2; ++d) {
                Voice v = Pad(len, voicing[k], d ? 1.004 : 0.996, 0.37 * static_cast<double>(k + 2 * d));
                Place(mx.dry, at, v, 0.05, d ? 0.6 : -0.6);
                Place(mx.verb, at, v, 0.045, 0.0);
            }
    });
}

// Off-beat chord stabs. One hit renders each note of the voicing once and
// places it at every off-beat of the span.
void ScheduleStabs(Schedule& s, const ChordSpan& span, Part part, const std::vector<int>& voicing)
{
    const double sv = part == Part::B ? 0.07 : 0.1;
    std::vector<std::pair<size_t, double>> stabs;
    for (int st = 2; st < span.len; st += 4)
        stabs.push_back({At(span.step + st), ScheduleHuman(s, sv)});
    ScheduleHit(s, stabs.front().first, [=](Mix& mx) {
        for (size_t k = 0; k < voicing.size(); ++k) {
            Voice note = Stab(voicing[k], Sec(1) * 1.2);
            double pan = -0.4 + 0.8 * static_cast<double>(k) / static_cast<double>(voicing.size() - 1);
            for (const auto& stab : stabs) {
                Place(mx.dry, stab.first, note, stab.second, pan);
                Place(mx.verb, stab.first, note, stab.second * 0.3, pan);
            }
        }
    });
}

// Bells: a rippling arpeggio, in quarters through the bridge.
void ScheduleBells(Schedule& s, const ChordSpan& span, Part part)
{
    std::vector<int> arp;
    for (int pc : span.chord.tones)
        arp.push_back(AtOrAbove(pc, 83));
    std::sort(arp.begin(), arp.end());
    arp.push_back(arp[0] + 12);
    static const int ArpOrder[] = {0, 1, 2, 3, 2, 1, 2, 1};
    const int every = part == Part::B ? 4 : 2;
    for (int st = 0; st < span.len; st += every) {
        const int e = ((span.step + st) % BarSteps) / every;
        const int m = arp[static_cast<size_t>(ArpOrder[e % 8]) % arp.size()];
        const double v = ScheduleHuman(s, part == Part::B ? 0.14 : 0.11);
        const double pan = (e % 2) ? 0.5 : -0.5;
        const double ring = every == 4 ? 0.45 : 0.25;
        const size_t at = At(span.step + st);
        ScheduleHit(s, at, [=](Mix& mx) {
            Voice b = Bell(m, ring);
            Place(mx.dry, at, b, v, pan);
            Place(mx.verb, at, b, v * 0.8, pan);
        });
    }
}

// Chords: bass, stabs, pad and bell arpeggios.
void ScheduleChords(Schedule& s, const Tune& tune)
{
    for (const ChordSpan& span : tune.chords) {
        SectionSpan sec = TunePartOf(tune, span.step);
        const Chord& c = span.chord;
        const int root = AtOrAbove(c.root, 40);
        std::vector<int> voicing;
        for (int pc : c.tones)
            voicing.push_back(AtOrAbove(pc, 59));
        std::sort(voicing.begin(), voicing.end());
        ScheduleBass(s, span, sec.part, root);
        if (sec.part == Part::B)
            SchedulePad(s, span, voicing);
        ScheduleStabs(s, span, sec.part, voicing);
        // No bells while they double the lead in the last verse.
        if (sec.part != Part::A3)
            ScheduleBells(s, span, sec.part);
    }
}

// What the drum patterns of a bar go by.
struct DrumBar {
    int s0;     // the bar's first step
    int inSec;  // the bar's place in its section
    bool lastBar, bridge, busy;
};

// A hat or cymbal; its seed is drawn after the caller has drawn its level.
void ScheduleMetal(Schedule& s, int step, double vel, double decay, double pan)
{
    const size_t at = At(step);
    const uint64_t seed = RngNext(&s.rng);
    ScheduleHit(s, at, [=](Mix& mx) { Metal(mx.dry, at, vel, decay, pan, seed); });
}

void ScheduleKicks(Schedule& s, const DrumBar& bar)
{
    std::vector<int> kicks = bar.bridge ? std::vector<int>{0, 10} : std::vector<int>{0, 8};
    if (!bar.bridge && bar.inSec % 2 == 1)
        kicks.push_back(10);
    for (int st : kicks) {
        const size_t at = At(bar.s0 + st);
        const double v = ScheduleHuman(s, 0.5);
        ScheduleHit(s, at, [=](Mix& mx) { Kick(mx.dry, at, v); });
    }
}

void ScheduleSnares(Schedule& s, const DrumBar& bar)
{
    std::vector<int> snares;
    if (bar.bridge)
        snares = {8};
    else
        snares = {4, 12};
    if (bar.lastBar) {
        // Fill into the next section.
        snares.erase(std::remove_if(snares.begin(), snares.end(), [](int st) { return st >= 12; }), snares.end());
        for (int st = bar.bridge ? 10 : 12; st < 16; ++st)
            snares.push_back(st);
    }
    for (int st : snares) {
        const size_t at = At(bar.s0 + st);
        const double v = ScheduleHuman(s, st >= 12 && bar.lastBar ? 0.16 + 0.04 * (st - 12) : 0.25);
        const uint64_t seed = RngNext(&s.rng);
        ScheduleHit(s, at, [=](Mix& mx) { Snare(mx.dry, mx.verb, at, v, seed); });
    }
}

void ScheduleHats(Schedule& s, const DrumBar& bar)
{
    for (int st = 0; st < 16; ++st) {
        bool open = !bar.bridge && st == 14 && bar.inSec % 2 == 0;
        double v = (st % 4 == 2) ? 0.17 : (st % 2 == 0 ? 0.12 : 0.07);
        if (bar.bridge)
            v *= 0.7;
        ScheduleMetal(s, bar.s0 + st, ScheduleHuman(s, v), open ? 0.09 : 0.018, 0.35);
    }
}

// Sleigh bells on every sixteenth; on the eighths in the calmer first verse
// and the bridge.
void ScheduleJingles(Schedule& s, const DrumBar& bar)
{
    for (int st = 0; st < 16; st += (bar.bridge || !bar.busy) ? 2 : 1) {
        const size_t at = At(bar.s0 + st);
        const double v = ScheduleHuman(s, (st % 4 == 2) ? 0.2 : (st % 2 ? 0.08 : 0.12));
        const uint64_t seed = RngNext(&s.rng);
        ScheduleHit(s, at, [=](Mix& mx) { Jingle(mx.dry, at, v, seed); });
    }
}

void ScheduleDrums(Schedule& s, const Tune& tune)
{
    for (int b = 0; b < tune.bars; ++b) {
        SectionSpan sec = TunePartOf(tune, b * BarSteps);
        const int inSec = b - sec.bar0;
        const DrumBar bar{b * BarSteps, inSec, inSec == sec.bars - 1, sec.part == Part::B, sec.part != Part::A1};
        if (bar.inSec == 0)
            ScheduleMetal(s, bar.s0, 0.22, 0.5, 0.3);  // crash
        ScheduleKicks(s, bar);
        ScheduleSnares(s, bar);
        ScheduleHats(s, bar);
        ScheduleJingles(s, bar);
    }
}

// --------------------------------------------------------------- master ----

// The echo and the room, run over the whole loop once every hit is in.
void MixReturns(Mix& mix)
{
    Bus& dry = mix.dry;
    Bus& echo = mix.echo;
    Bus& verb = mix.verb;
    PingPong(echo, dry, 3 * StepSamples, 0.38);   // dotted-eighth repeats
    for (size_t i = 0; i < BusSize(verb); ++i) {  // the echoes also get some room
        verb.l[i] += 0.3 * echo.l[i];
        verb.r[i] += 0.3 * echo.r[i];
    }
    Reverb(verb, dry, 0.9);
}

// Removes any DC and sub-bass rumble, run twice round the loop so the filter
// has settled by the first sample.
Audio BusHighPassed(const Bus& bus)
{
    const size_t n = BusSize(bus);
    Audio out = AudioStereo(n);
    for (int c = 0; c < 2; ++c) {
        const std::vector<double>& src = c ? bus.r : bus.l;
        Svf hp;
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < n; ++i) {
                double v = SvfHigh(&hp, src[i], 28.0);
                if (pass == 1)
                    out.ch[static_cast<size_t>(c)][i] = v;
            }
    }
    return out;
}

Audio Master(Mix& mix)
{
    MixReturns(mix);
    Audio out = BusHighPassed(mix.dry);
    // Brought up to its level, then its drum transients limited, so the loud
    // music of a round is loud by its body and not by a few peaks that would
    // eat the mix's headroom.
    NormalizeRms(out, MusicRms);
    LimitLoop(out, PeakMusic, 0.0015, 0.08);
    NormalizePeak(out, PeakMusic);
    return out;
}

}  // namespace

Audio MakeMusic()
{
    const Tune tune = TuneParse(Song());
    Schedule schedule{RngMakeStirred(0x7E57), {}};
    ScheduleLead(schedule, tune);
    ScheduleChords(schedule, tune);
    ScheduleDrums(schedule, tune);
    Mix mix = MixMake(At(tune.bars * BarSteps));
    RenderHits(std::move(schedule.hits), mix);
    return Master(mix);
}

}  // namespace snd
