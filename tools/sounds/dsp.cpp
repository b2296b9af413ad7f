#include "dsp.h"

#include <algorithm>

namespace snd {

double Peak(const Audio& a)
{
    double p = 0.0;
    for (const auto& c : a.ch)
        for (double v : c)
            p = std::max(p, std::fabs(v));
    return p;
}

double Rms(const Audio& a)
{
    double sum = 0.0;
    size_t n = 0;
    for (const auto& c : a.ch) {
        for (double v : c)
            sum += v * v;
        n += c.size();
    }
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

namespace {

// One gain for every sample, taking a measured level (a peak or an RMS) to
// dbfs; silence stays silence.
void AudioScaleTo(Audio& a, double level, double dbfs)
{
    if (level <= 0.0)
        return;
    double g = std::pow(10.0, dbfs / 20.0) / level;
    for (auto& c : a.ch)
        for (double& v : c)
            v *= g;
}

}  // namespace

void NormalizePeak(Audio& a, double dbfs)
{
    AudioScaleTo(a, Peak(a), dbfs);
}

void SoftenPeaks(Audio& a, double drive)
{
    double p = Peak(a);
    if (p <= 0.0)
        return;
    for (auto& c : a.ch)
        for (double& v : c)
            v = std::tanh(drive * v / p);
}

void NormalizeRms(Audio& a, double dbfs)
{
    AudioScaleTo(a, Rms(a), dbfs);
}

void LimitLoop(Audio& a, double ceilingDbfs, double lookaheadSeconds, double releaseSeconds)
{
    const size_t n = AudioFrames(a);
    if (n == 0)
        return;
    const double ceiling = std::pow(10.0, ceilingDbfs / 20.0);
    const size_t look = std::max<size_t>(1, Samples(lookaheadSeconds));
    auto wrap = [n](long i) {
        return static_cast<size_t>(((i % static_cast<long>(n)) + static_cast<long>(n)) % static_cast<long>(n));
    };

    // The gain each sample needs on its own.
    std::vector<double> need(n, 1.0);
    for (size_t i = 0; i < n; ++i) {
        double m = 0.0;
        for (const auto& c : a.ch)
            m = std::max(m, std::fabs(c[i]));
        if (m > ceiling)
            need[i] = ceiling / m;
    }
    // Instant attack, exponential release, twice round the loop.
    const double rel = 1.0 - std::exp(-1.0 / (releaseSeconds * SampleRate));
    std::vector<double> env(n, 1.0);
    double g = 1.0;
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < n; ++i) {
            g = std::min(need[i], g + (1.0 - g) * rel);
            env[i] = g;
        }
    // The lowest gain within the look-ahead on either side, then its average
    // over the same span: every sample's gain stays at or below what its
    // neighbourhood's peak needs, and the dips are smooth ramps, not steps.
    std::vector<double> low(n);
    {
        std::vector<long> q;  // a monotone deque of indices for the sliding minimum
        size_t head = 0;
        const long span = static_cast<long>(look);
        for (long i = -span; i < static_cast<long>(n) + span; ++i) {
            while (q.size() > head && env[wrap(q.back())] >= env[wrap(i)])
                q.pop_back();
            q.push_back(i);
            const long centre = i - span;
            if (centre < 0)
                continue;
            while (q[head] < centre - span)
                ++head;
            low[static_cast<size_t>(centre)] = env[wrap(q[head])];
        }
    }
    std::vector<double> gain(n);
    double sum = 0.0;
    const long half = static_cast<long>(look);
    for (long j = -half; j <= half; ++j)
        sum += low[wrap(j)];
    for (size_t i = 0; i < n; ++i) {
        gain[i] = sum / static_cast<double>(2 * half + 1);
        sum += low[wrap(static_cast<long>(i) + half + 1)] - low[wrap(static_cast<long>(i) - half)];
    }
    for (auto& c : a.ch)
        for (size_t i = 0; i < n; ++i)
            c[i] *= gain[i];
}

void FadeEdges(Audio& a, double fadeInSeconds, double fadeOutSeconds)
{
    size_t n = AudioFrames(a);
    size_t fi = std::min(n, Samples(fadeInSeconds));
    size_t fo = std::min(n, Samples(fadeOutSeconds));
    for (auto& c : a.ch) {
        for (size_t i = 0; i < fi; ++i)
            c[i] *= Ramp(static_cast<double>(i), 0.0, static_cast<double>(fi));
        for (size_t i = 0; i < fo; ++i)
            c[n - 1 - i] *= Ramp(static_cast<double>(i), 0.0, static_cast<double>(fo));
        if (n) {
            if (fi)
                c[0] = 0.0;
            if (fo)
                c[n - 1] = 0.0;
        }
    }
}

}  // namespace snd
