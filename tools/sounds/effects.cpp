// The one-shot effects and the rolling loop.
#include <algorithm>

#include "sounds.h"

namespace snd {
namespace {

// A two-operator FM bell; the 3.5 ratio gives the inharmonic, icy ring.
double Bell(double t, double hz, double index, double ring)
{
    double mod = index * Fall(t, 0.08) * std::sin(TwoPi * hz * 3.5 * t);
    return std::sin(TwoPi * hz * t + mod) * Fall(t, ring) * Rise(t, 0.0015);
}

}  // namespace

Audio MakeBeep()
{
    // A bright square-ish blip with an octave on top, so three of them a second
    // apart cut through the music without sounding like an alarm.
    const double dur = 0.16;
    Audio a = AudioMono(Samples(dur));
    Osc sq, oct;
    Svf tone;
    auto& out = a.ch[0];
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / SampleRate;
        double hz = 1046.5;  // C6
        double env = Rise(t, 0.002) * (t < 0.07 ? 1.0 : Fall(t - 0.07, 0.025));
        double v =
            0.55 * SvfLow(&tone, OscPulse(&sq, hz, 0.5), 5200.0) + 0.35 * OscSine(&oct, 2.0 * hz) * Fall(t, 0.04);
        out[i] = v * env;
    }
    FadeEdges(a, 0.001, 0.01);
    NormalizePeak(a, PeakBeep);
    return a;
}

Audio MakeBounce()
{
    // A soft thump for the weight, a puff of snow for the landing and a tiny
    // glassy click on top: at low volume the click and puff still read, at full
    // volume the thump carries it.
    const double dur = 0.32;
    Audio a = AudioMono(Samples(dur));
    Rng rng = RngMakeStirred(0xB0B0);
    Osc body;
    Svf puff, puff2, click, clickHp;
    auto& out = a.ch[0];
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / SampleRate;
        double hz = 62.0 + 150.0 * Fall(t, 0.03);
        phase += hz / SampleRate;
        double thump = std::sin(TwoPi * phase) * Rise(t, 0.0015) * Fall(t, 0.075);
        // A second, higher body partial keeps the thump audible on small speakers.
        double knock = OscSine(&body, 2.4 * hz) * Rise(t, 0.001) * Fall(t, 0.03);
        double n = RngBipolar(&rng);
        double snow =
            SvfLow(&puff2, SvfLow(&puff, n, 300.0 + 2200.0 * Fall(t, 0.025)), 2600.0) * Rise(t, 0.002) * Fall(t, 0.04);
        double tick = SvfHigh(&clickHp, SvfBand(&click, n, 5200.0, 1.5), 2500.0) * Fall(t, 0.004);
        double ping =
            (std::sin(TwoPi * 3150.0 * t) + 0.6 * std::sin(TwoPi * 4730.0 * t)) * Rise(t, 0.0005) * Fall(t, 0.022);
        out[i] = 0.9 * thump + 0.35 * knock + 0.8 * snow + 0.35 * tick + 0.10 * ping;
    }
    SoftenPeaks(a, 1.4);
    FadeEdges(a, 0.0005, 0.03);
    NormalizePeak(a, PeakBounce);
    return a;
}

Audio MakeStart()
{
    // A quick rising arpeggio that lands on a held, shimmering top note.
    const double notes[] = {74, 79, 83, 86, 91};  // D5 G5 B5 D6 G6
    const double step = 0.062;
    const double dur = 0.78;
    Audio a = AudioMono(Samples(dur));
    auto& out = a.ch[0];
    for (size_t k = 0; k < 5; ++k) {
        const bool last = k == 4;
        const double t0 = step * static_cast<double>(k);
        const double len = last ? dur - t0 : step * 1.6;
        const double hz = MidiHz(notes[k]);
        Osc p, vib;
        Svf lp;
        const size_t s0 = Samples(t0);
        for (size_t i = 0; i < Samples(len) && s0 + i < out.size(); ++i) {
            double t = static_cast<double>(i) / SampleRate;
            double f = hz * (last ? 1.0 + 0.006 * std::sin(TwoPi * 6.5 * t) * Ramp(t, 0.05, 0.2) : 1.0);
            double env = Rise(t, 0.003) * (last ? Fall(t, 0.22) : Fall(t, 0.05));
            double v = 0.5 * SvfLow(&lp, OscPulse(&p, f, 0.25), 6000.0) + 0.6 * Bell(t, hz, 1.2, last ? 0.3 : 0.12);
            if (last)
                v += 0.35 * Bell(t, MidiHz(notes[k] - 5), 1.0, 0.25);  // a D6 under the G6
            out[s0 + i] += v * env;
        }
    }
    FadeEdges(a, 0.001, 0.06);
    NormalizePeak(a, PeakStart);
    return a;
}

Audio MakeLose()
{
    // Three wah-muted brass notes stepping down and a fourth that wobbles and
    // droops: the comic "you're out".
    const double notes[] = {58, 57, 56, 55};  // Bb3 A3 Ab3 G3
    const double starts[] = {0.0, 0.19, 0.38, 0.57};
    const double lens[] = {0.17, 0.17, 0.17, 0.40};
    const double dur = 1.0;
    Audio a = AudioMono(Samples(dur));
    Rng rng = RngMakeStirred(0x105E);
    auto& out = a.ch[0];
    for (int k = 0; k < 4; ++k) {
        const bool last = k == 3;
        const double hz = MidiHz(notes[k]);
        Osc saw, saw2;
        Svf mute, body;
        const size_t s0 = Samples(starts[k]);
        const double len = lens[k] + 0.06;
        for (size_t i = 0; i < Samples(len) && s0 + i < out.size(); ++i) {
            double t = static_cast<double>(i) / SampleRate;
            double scoop = -0.5 * Fall(t, 0.025);  // semitones: each note slides up into pitch
            double wobble = last ? 0.35 * std::sin(TwoPi * 7.0 * t) * Ramp(t, 0.05, 0.2) : 0.0;
            double droop = last ? -1.5 * Ramp(t, 0.2, lens[k]) : 0.0;
            double f = hz * std::pow(2.0, (scoop + wobble + droop) / 12.0);
            // The "wah": the mute opens after the attack, and on the long note it
            // opens and closes with the wobble.
            double open = Ramp(t, 0.0, 0.06) * (last ? 0.7 + 0.3 * std::sin(TwoPi * 3.5 * t) : 1.0);
            double cutoff = 350.0 + 1700.0 * open;
            double src = OscSaw(&saw, f) + 0.5 * OscSaw(&saw2, f * 1.003) + 0.08 * RngBipolar(&rng);
            double v = SvfLow(&mute, src, cutoff, 2.2);
            v = 0.7 * v + 0.4 * SvfBand(&body, v, 1200.0, 2.0);
            double env = Rise(t, 0.012) * (t < lens[k] ? 1.0 : Fall(t - lens[k], 0.02));
            if (last)
                env *= 1.0 - Ramp(t, 0.15, lens[k] + 0.03);
            out[s0 + i] += v * env;
        }
    }
    FadeEdges(a, 0.001, 0.05);
    NormalizePeak(a, PeakLose);
    return a;
}

Audio MakeScore()
{
    // Two quick bell notes a fifth apart with a faint sparkle above: pleasant
    // enough to hear every second. They ring on a little rather than strike
    // hard, so the chirp is heard by its body at a modest peak.
    const double dur = 0.24;
    Audio a = AudioMono(Samples(dur));
    Rng rng = RngMakeStirred(0x5C0E);
    Svf air;
    auto& out = a.ch[0];
    const double hz1 = MidiHz(88), hz2 = MidiHz(95);  // E6, B6
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / SampleRate;
        double v = 0.55 * Bell(t, hz1, 0.45, 0.1);
        if (t >= 0.05)
            v += 0.6 * Bell(t - 0.05, hz2, 0.35, 0.1);
        v += 0.04 * SvfBand(&air, RngBipolar(&rng), 9000.0, 3.0) * Fall(t, 0.012);
        out[i] = v;
    }
    SoftenPeaks(a, 1.6);
    FadeEdges(a, 0.0005, 0.04);
    NormalizePeak(a, PeakScore);
    return a;
}

Audio MakeRoll()
{
    // Mostly a low rumble of snow under the ball, with a soft whirr for small
    // speakers and a sprinkle of tiny crunches. The game halts this loop
    // wherever it is whenever a ball leaves the floor, so nothing in it may
    // hold the waveform far from zero: the rumble is high-passed well above
    // the slow swells that would, its level is modest, and the crunches are
    // a few milliseconds short. The loop is exactly periodic: the noise is one
    // fixed block, every filter runs over it twice so its state at the start
    // is the state the end leaves behind, the thrum fits a whole number of
    // cycles and crunches near the end wrap round.
    const size_t n = Samples(2.0);
    Rng rng = RngMakeStirred(0x2011);
    std::vector<double> noise(n);
    for (double& v : noise)
        v = RngBipolar(&rng);

    Svf lo1, lo2, hi1, hi2, mid;
    std::vector<double> bed(n);
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < n; ++i) {
            double x = noise[i];
            double rumble = SvfHigh(&hi2, SvfHigh(&hi1, SvfLow(&lo2, SvfLow(&lo1, x, 240.0), 300.0), 75.0), 75.0);
            double whirr = SvfBand(&mid, x, 650.0, 1.4);
            double v = 3.2 * rumble + 0.6 * whirr;
            if (pass == 1)
                bed[i] = v;
        }

    Audio a = AudioMono(n);
    auto& out = a.ch[0];
    const double thrum = 8.0 / 2.0;  // 8 cycles per loop
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / SampleRate;
        double m = 1.0 + 0.18 * std::sin(TwoPi * thrum * t) + 0.08 * std::sin(TwoPi * 2.5 * thrum * t + 1.0);
        out[i] = bed[i] * m;
    }
    // Crunches: short band-passed ticks at random places, wrapped round the end.
    for (int k = 0; k < 28; ++k) {
        size_t at = static_cast<size_t>(RngUnit(&rng) * static_cast<double>(n));
        double level = RngRange(&rng, 0.03, 0.08);
        double hz = RngRange(&rng, 1200.0, 2600.0);
        Svf bp;
        for (size_t i = 0; i < Samples(0.012); ++i) {
            double t = static_cast<double>(i) / SampleRate;
            out[(at + i) % n] += level * SvfBand(&bp, RngBipolar(&rng), hz, 1.2) * Fall(t, 0.0025);
        }
    }
    SoftenPeaks(a, 1.3);  // the rare noise peaks
    NormalizePeak(a, PeakRoll);
    return a;
}

}  // namespace snd
