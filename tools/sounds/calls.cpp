// The four call sounds. Each is a source (a buzzy pulse wave with a little
// breath) through three swept formant resonators; the animals differ in the
// source, the vowels and above all the pitch and loudness contours. Every call
// is followed by silence and starts and ends at zero, so the held loop simply
// repeats it with a breath in between.
#include "sounds.h"

namespace snd {
namespace {

struct VoiceFrame {
    double f0 = 400.0;  // Hz
    double amp = 0.0;
    double f[3] = {800.0, 1200.0, 2600.0};  // formant centres, Hz
    double q[3] = {5.0, 6.0, 8.0};
    double g[3] = {1.0, 0.7, 0.35};
    double duty = 0.5;    // narrow pulses buzz through the nose
    double breath = 0.0;  // noise into the formants
    double rough = 0.0;   // weakens every other period: a rasp an octave down
    double jitter = 0.01;
};

template <class Params> void Voice(std::vector<double>& out, double t0, double dur, uint64_t seed, Params params)
{
    Rng rng = RngMakeStirred(seed);
    Osc src;
    Svf fm[3];
    Svf wobble;
    bool odd = false;
    const size_t s0 = Samples(t0);
    const size_t len = Samples(dur);
    for (size_t i = 0; i < len && s0 + i < out.size(); ++i) {
        double t = static_cast<double>(i) / SampleRate;
        VoiceFrame p = params(t);
        double drift = SvfLow(&wobble, RngBipolar(&rng), 30.0) * 8.0;  // slow random pitch drift
        double hz = p.f0 * (1.0 + p.jitter * drift);
        double before = src.phase;
        double s = OscPulse(&src, hz, p.duty);
        if (src.phase < before)
            odd = !odd;
        s *= odd ? 1.0 - p.rough : 1.0;
        s += p.breath * RngBipolar(&rng);
        double v = 0.0;
        for (int k = 0; k < 3; ++k)
            v += p.g[k] * SvfBand(&fm[k], s, p.f[k], p.q[k]);
        out[s0 + i] += p.amp * v;
    }
}

Audio Finish(Audio a)
{
    FadeEdges(a, 0.002, 0.002);
    NormalizePeak(a, PeakCall);
    return a;
}

}  // namespace

Audio MakePenguinCall()
{
    // The braying display: three quick wheezing "hee"s, then a long raspy "HAAAW".
    Audio a = AudioMono(Samples(1.1));
    auto& out = a.ch[0];
    for (int k = 0; k < 3; ++k) {
        const double base = 430.0 + 45.0 * k;
        const double len = 0.085;
        Voice(out, 0.13 * k, len + 0.02, 0x9E0 + k, [=](double t) {
            VoiceFrame p;
            p.f0 = base * (1.0 + 0.12 * std::sin(Pi * std::min(t / len, 1.0)));
            p.amp = 0.55 * Ramp(t, 0.0, 0.02) * (1.0 - Ramp(t, len - 0.02, len));
            p.f[0] = 700.0;
            p.f[1] = 2300.0;
            p.f[2] = 3300.0;
            p.g[0] = 0.8;
            p.g[1] = 0.9;
            p.g[2] = 0.4;
            p.duty = 0.35;
            p.breath = 0.5;
            p.rough = 0.25;
            return p;
        });
    }
    const double bray = 0.46;
    Voice(out, 0.40, bray + 0.02, 0x9E9, [=](double t) {
        VoiceFrame p;
        double x = t / bray;
        p.f0 = 560.0 + 70.0 * std::sin(Pi * std::min(x * 1.6, 1.0)) - 150.0 * Ramp(x, 0.4, 1.0);
        // A tremble of the throat gives the bray its honking pulse.
        double tremble = 0.75 + 0.25 * std::sin(TwoPi * 24.0 * t);
        p.amp = Ramp(t, 0.0, 0.03) * (1.0 - Ramp(t, bray - 0.1, bray)) * tremble;
        p.f[0] = 950.0 - 150.0 * x;
        p.f[1] = 1550.0 - 450.0 * x;
        p.f[2] = 2900.0;
        p.duty = 0.3;
        p.breath = 0.25;
        p.rough = 0.55;
        p.jitter = 0.025;
        return p;
    });
    return Finish(a);
}

Audio MakeChickenCall()
{
    // "Bawk, bawk, buk, ba-GAWK!": clipped syllables, each opened by the lips
    // (formants sweeping up) and shut by a little click.
    Audio a = AudioMono(Samples(1.05));
    auto& out = a.ch[0];
    struct Syllable {
        double at, len, f0, loud, peak;
    };
    const Syllable syl[] = {
        {0.00, 0.11, 560.0, 0.8, 0.12},
        {0.17, 0.11, 590.0, 0.85, 0.12},
        {0.33, 0.06, 610.0, 0.7, 0.08},
        {0.43, 0.28, 880.0, 1.0, 0.25},
    };
    int k = 0;
    for (const Syllable& s : syl) {
        const bool big = s.len > 0.2;
        Voice(out, s.at, s.len + 0.01, 0xC41C + k++, [=](double t) {
            VoiceFrame p;
            double x = std::min(t / s.len, 1.0);
            p.f0 = s.f0 * (1.0 + s.peak * std::sin(Pi * std::pow(x, big ? 0.6 : 1.0)));
            p.amp = s.loud * Ramp(t, 0.0, 0.008) * (1.0 - Ramp(t, s.len - 0.006, s.len));
            double open = Ramp(t, 0.0, 0.03);
            p.f[0] = 350.0 + 550.0 * open;
            p.f[1] = 900.0 + 500.0 * open - (big ? 250.0 * x : 0.0);
            p.f[2] = 2900.0;
            p.q[0] = 4.0;
            p.q[1] = 6.0;
            p.q[2] = 7.0;
            p.g[2] = 0.5;
            p.duty = 0.22;
            p.breath = 0.08;
            p.rough = big ? 0.35 : 0.12;
            return p;
        });
        // The "k": a short dry click as the beak shuts.
        Rng rng = RngMakeStirred(0xC1 + k);
        Svf bp;
        size_t at = Samples(s.at + s.len);
        for (size_t i = 0; i < Samples(0.012) && at + i < out.size(); ++i) {
            double t = static_cast<double>(i) / SampleRate;
            out[at + i] += 0.35 * s.loud * SvfBand(&bp, RngBipolar(&rng), 3200.0, 2.0) * Fall(t, 0.003);
        }
    }
    return Finish(a);
}

Audio MakeDuckCall()
{
    // Three nasal, buzzing quacks, each a little lower and softer: "QUACK quack quack".
    Audio a = AudioMono(Samples(1.0));
    auto& out = a.ch[0];
    struct Quack {
        double at, len, f0, loud;
    };
    const Quack qs[] = {{0.0, 0.19, 330.0, 1.0}, {0.25, 0.16, 305.0, 0.8}, {0.47, 0.17, 285.0, 0.7}};
    int k = 0;
    for (const Quack& q : qs) {
        Voice(out, q.at, q.len + 0.01, 0xD0C + k++, [=](double t) {
            VoiceFrame p;
            double x = std::min(t / q.len, 1.0);
            p.f0 = q.f0 * (1.0 + 0.1 * Fall(t, 0.02) - 0.22 * x);
            p.amp = q.loud * Ramp(t, 0.0, 0.012) * (1.0 - Ramp(t, q.len - 0.025, q.len));
            double open = Ramp(t, 0.0, 0.05);  // the "qu": lips rounding open
            p.f[0] = 500.0 + 400.0 * open;
            p.f[1] = 900.0 + 800.0 * open;
            p.f[2] = 2500.0;
            p.q[0] = 6.0;
            p.q[1] = 9.0;
            p.q[2] = 9.0;
            p.g[0] = 0.7;
            p.g[1] = 1.0;
            p.g[2] = 0.55;
            p.duty = 0.1;
            p.breath = 0.15;
            p.rough = 0.5;
            p.jitter = 0.02;
            return p;
        });
    }
    return Finish(a);
}

Audio MakeTurkeyCall()
{
    // The gobble: a fast gurgling warble whose pitch tumbles downward.
    Audio a = AudioMono(Samples(1.1));
    auto& out = a.ch[0];
    const double len = 0.78;
    double gurgle = 0.0;  // phase of the warble, in cycles
    Voice(out, 0.0, len + 0.01, 0x70B, [=](double t) mutable {
        VoiceFrame p;
        double x = std::min(t / len, 1.0);
        gurgle += (13.0 + 9.0 * x) / SampleRate;  // the warble speeds up as it falls
        double w = std::sin(TwoPi * gurgle);
        p.f0 = (860.0 - 340.0 * x) * (1.0 + 0.16 * w);
        p.amp = (0.3 + 0.7 * (0.5 + 0.5 * w)) * Ramp(t, 0.0, 0.03) * (1.0 - Ramp(t, len - 0.18, len));
        p.f[0] = 600.0 + 180.0 * w;
        p.f[1] = 1050.0 + 350.0 * std::sin(TwoPi * gurgle + 1.2);
        p.f[2] = 2700.0;
        p.q[0] = 4.0;
        p.q[1] = 5.0;
        p.q[2] = 6.0;
        p.duty = 0.28;
        p.breath = 0.18;
        p.rough = 0.4;
        p.jitter = 0.04;
        return p;
    });
    return Finish(a);
}

}  // namespace snd
