#include "dsp.h"

#include <algorithm>

namespace snd {

double Peak(const Audio& a) {
  double p = 0.0;
  for (const auto& c : a.ch)
    for (double v : c) p = std::max(p, std::fabs(v));
  return p;
}

double Rms(const Audio& a) {
  double sum = 0.0;
  size_t n = 0;
  for (const auto& c : a.ch) {
    for (double v : c) sum += v * v;
    n += c.size();
  }
  return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

void NormalizePeak(Audio& a, double dbfs) {
  double p = Peak(a);
  if (p <= 0.0) return;
  double g = std::pow(10.0, dbfs / 20.0) / p;
  for (auto& c : a.ch)
    for (double& v : c) v *= g;
}

void FadeEdges(Audio& a, double fadeInSeconds, double fadeOutSeconds) {
  size_t n = a.Frames();
  size_t fi = std::min(n, Samples(fadeInSeconds));
  size_t fo = std::min(n, Samples(fadeOutSeconds));
  for (auto& c : a.ch) {
    for (size_t i = 0; i < fi; ++i) c[i] *= Ramp(static_cast<double>(i), 0.0, static_cast<double>(fi));
    for (size_t i = 0; i < fo; ++i) c[n - 1 - i] *= Ramp(static_cast<double>(i), 0.0, static_cast<double>(fo));
    if (n) {
      if (fi) c[0] = 0.0;
      if (fo) c[n - 1] = 0.0;
    }
  }
}

}  // namespace snd
