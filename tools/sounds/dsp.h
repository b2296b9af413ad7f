// Small synthesis toolkit shared by the effect, call and music generators.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rng.h"  // the seeded noise source and pi, shared with the image generator

namespace snd {

constexpr int SampleRate = 44100;

// One or two channels of samples in [-1, 1] at SampleRate.
struct Audio {
    std::vector<std::vector<double>> ch;
};

inline Audio AudioMono(size_t frames)
{
    return Audio{{std::vector<double>(frames, 0.0)}};
}
inline Audio AudioStereo(size_t frames)
{
    return Audio{{std::vector<double>(frames, 0.0), std::vector<double>(frames, 0.0)}};
}
inline size_t AudioFrames(const Audio& a)
{
    return a.ch.empty() ? 0 : a.ch[0].size();
}

inline size_t Samples(double seconds)
{
    return static_cast<size_t>(std::lround(seconds * SampleRate));
}
inline double MidiHz(double midi)
{
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

// Band-limits the discontinuities of naive saw and pulse waves so high notes
// do not alias into a whine.
inline double PolyBlep(double t, double dt)
{
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

struct Osc {
    double phase = 0.0;  // in cycles, [0, 1)
};

// Advances by one sample and returns the phase before the step.
inline double OscStep(Osc* o, double hz)
{
    double p = o->phase;
    o->phase += hz / SampleRate;
    o->phase -= std::floor(o->phase);
    return p;
}
inline double OscSine(Osc* o, double hz)
{
    return std::sin(TwoPi * OscStep(o, hz));
}
inline double OscSaw(Osc* o, double hz)
{
    double dt = hz / SampleRate;
    double t = OscStep(o, hz);
    return 2.0 * t - 1.0 - PolyBlep(t, dt);
}
inline double OscPulse(Osc* o, double hz, double duty)
{
    double dt = hz / SampleRate;
    double t = OscStep(o, hz);
    double v = t < duty ? 1.0 : -1.0;
    v += PolyBlep(t, dt);
    double t2 = t + 1.0 - duty;
    t2 -= std::floor(t2);
    v -= PolyBlep(t2, dt);
    return v - (2.0 * duty - 1.0);  // centred, whatever the width
}

// Trapezoidal state-variable filter: stays well-behaved while its cutoff is
// swept every sample, which the formant voices and plucks rely on.
struct Svf {
    double ic1 = 0.0, ic2 = 0.0;
    double lp = 0.0, bp = 0.0, hp = 0.0;
};

inline void SvfRun(Svf* f, double x, double hz, double q)
{
    if (hz > 0.45 * SampleRate)
        hz = 0.45 * SampleRate;
    if (hz < 5.0)
        hz = 5.0;
    double g = std::tan(Pi * hz / SampleRate);
    double k = 1.0 / q;
    double a1 = 1.0 / (1.0 + g * (g + k));
    double a2 = g * a1;
    double a3 = g * a2;
    double v3 = x - f->ic2;
    double v1 = a1 * f->ic1 + a2 * v3;
    double v2 = f->ic2 + a2 * f->ic1 + a3 * v3;
    f->ic1 = 2.0 * v1 - f->ic1;
    f->ic2 = 2.0 * v2 - f->ic2;
    f->lp = v2;
    f->bp = v1;
    f->hp = x - k * v1 - v2;
}
inline double SvfLow(Svf* f, double x, double hz, double q = 0.7071)
{
    SvfRun(f, x, hz, q);
    return f->lp;
}
inline double SvfHigh(Svf* f, double x, double hz, double q = 0.7071)
{
    SvfRun(f, x, hz, q);
    return f->hp;
}
// Unity gain at the centre, so formant gains read as the peaks they make.
inline double SvfBand(Svf* f, double x, double hz, double q)
{
    SvfRun(f, x, hz, q);
    return f->bp / q;
}

// Exponential approach used for attacks and decays: 1 - e^(-t/tau) and e^(-t/tau).
inline double Rise(double t, double tau)
{
    return t <= 0.0 ? 0.0 : 1.0 - std::exp(-t / tau);
}
inline double Fall(double t, double tau)
{
    return t <= 0.0 ? 1.0 : std::exp(-t / tau);
}

// A raised-cosine ramp from 0 at a to 1 at b.
inline double Ramp(double t, double a, double b)
{
    if (t <= a)
        return 0.0;
    if (t >= b)
        return 1.0;
    return 0.5 - 0.5 * std::cos(Pi * (t - a) / (b - a));
}

// Equal-power pan: -1 is hard left, +1 hard right.
inline void PanGains(double pan, double& gl, double& gr)
{
    double a = (pan + 1.0) * 0.25 * Pi;
    gl = std::cos(a) * std::sqrt(2.0);
    gr = std::sin(a) * std::sqrt(2.0);
}

double Peak(const Audio& a);
double Rms(const Audio& a);
// Scales so the largest sample sits at the given level in dBFS.
void NormalizePeak(Audio& a, double dbfs);
// Rounds off the loudest moments of a sound (tanh, `drive` times its peak
// going in), so a level set by the peak is not spent on a few samples.
void SoftenPeaks(Audio& a, double drive);
// Scales so the RMS over every channel sits at the given level in dBFS.
void NormalizeRms(Audio& a, double dbfs);
// A look-ahead peak limiter for a loop, both channels together: no sample
// ends above the ceiling (dBFS). The gain dips ahead of each peak and
// recovers with the release time; it runs round the loop twice, so the
// start is treated as what follows the end.
void LimitLoop(Audio& a, double ceilingDbfs, double lookaheadSeconds, double releaseSeconds);
// Short raised-cosine fades so a one-shot starts and ends exactly at zero.
void FadeEdges(Audio& a, double fadeInSeconds, double fadeOutSeconds);

}  // namespace snd
