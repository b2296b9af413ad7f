// The theme: a bouncy tune in G major at 150 beats a minute, 40 bars long.
// Everything is rendered into a looping bus: a note, echo or reverb tail that
// runs past the last bar lands at the start, so the loop point is as smooth as
// any other moment of the tune. The loop comes round every minute, so its
// first bars are a hook over the full groove rather than a thin intro that
// would be heard starting again each time.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <functional>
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

Bus BusMake(size_t n) {
  Bus b;
  b.l.assign(n, 0.0);
  b.r.assign(n, 0.0);
  return b;
}

Bus BusWindow(size_t origin) {
  Bus b = BusMake(0);
  b.origin = origin;
  b.window = true;
  return b;
}

size_t BusSize(const Bus& b) { return b.l.size(); }

void BusAdd(Bus* b, size_t i, double v, double gl, double gr) {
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
void BusFoldInto(const Bus& window, Bus* loop) {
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

Mix MixMake(size_t n) { return Mix{BusMake(n), BusMake(n), BusMake(n)}; }
Mix MixWindow(size_t origin) { return Mix{BusWindow(origin), BusWindow(origin), BusWindow(origin)}; }

// Something to render at a sample of the loop. The score is built in one
// pass, with every random choice made there, before any hit is rendered.
struct Hit {
  size_t at;
  std::function<void(Mix&)> render;
};

// Renders the hits in a fixed number of time slices on worker threads and
// folds the slices in order, so the sums come out the same however the
// threads are scheduled.
void RenderHits(std::vector<Hit> hits, Mix& out) {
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
      for (size_t h = ranges[k].first; h < ranges[k].second; ++h) hits[h].render(parts[k]);
    });
  for (std::thread& w : workers) w.join();
  for (const Mix& m : parts) {
    BusFoldInto(m.dry, &out.dry);
    BusFoldInto(m.echo, &out.echo);
    BusFoldInto(m.verb, &out.verb);
  }
}

// ---------------------------------------------------------------- score ----

int PitchClass(const std::string& s, size_t& i) {
  static const int LetterPitch[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  int pc = LetterPitch[s[i] - 'A'];
  ++i;
  if (i < s.size() && s[i] == '#') { ++pc; ++i; }
  else if (i < s.size() && s[i] == 'b') { --pc; ++i; }
  return (pc + 12) % 12;
}

struct Chord {
  int root = 7;                 // pitch class
  std::vector<int> tones;       // pitch classes, root first
};

Chord ParseChord(const std::string& name) {
  size_t i = 0;
  Chord c;
  c.root = PitchClass(name, i);
  bool minor = i < name.size() && name[i] == 'm';
  if (minor) ++i;
  bool seventh = i < name.size() && name[i] == '7';
  c.tones = {c.root, (c.root + (minor ? 3 : 4)) % 12, (c.root + 7) % 12};
  if (seventh) c.tones.push_back((c.root + 10) % 12);
  return c;
}

struct ChordSpan {
  int step;   // from the start of the tune
  int len;
  Chord chord;
};

struct Note {
  int step;
  int len;
  int midi;
};

// "F#5:3" is F sharp in octave 5 held for three sixteenths; "r:2" rests.
std::vector<Note> ParseMelody(const std::string& text, int startStep) {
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
    "B4:2 D5:2 G5:3 F#5:1 G5:2 A5:2 B5:4",
    "A5:2 F#5:2 D5:4 r:2 D5:2 E5:2 F#5:2",
    "G5:2 E5:2 B4:3 E5:1 G5:2 B5:2 A5:2 G5:2",
    "E5:6 D5:2 C5:2 D5:2 E5:4",
    "B4:2 D5:2 G5:3 F#5:1 G5:2 A5:2 B5:4",
    "D6:3 C6:1 B5:2 A5:2 F#5:4 D5:4",
    "E5:2 G5:2 C6:3 B5:1 A5:2 G5:2 E5:2 G5:2",
    "A5:6 G5:2 F#5:4 D5:4",
};
const std::string MelodyA7Turn = "E5:2 G5:2 C6:3 B5:1 A5:2 B5:2 C6:2 D6:2";
const std::string MelodyA8Home = "B5:4 G5:2 D5:2 G5:4 r:4";

std::vector<Section> Song() {
  std::vector<std::string> a1(MelodyA, MelodyA + 8);
  std::vector<std::string> a2 = a1;
  a2[6] = MelodyA7Turn;
  a2[7] = MelodyA8Home;
  return {
      {Part::Intro, {"G", "Em", "C", "D"},
       {"G5:2 B5:2 D6:2 B5:2 G5:2 B5:2 D6:4", "E5:2 G5:2 B5:2 G5:2 E6:4 D6:4", "C6:2 B5:2 A5:2 G5:2 E5:2 G5:2 C6:4",
        "D6:4 C6:2 B5:2 A5:4 F#5:4"}},
      {Part::A1, {"G", "D", "Em", "C", "G", "D", "C", "D"}, a1},
      {Part::A2, {"G", "D", "Em", "C", "G", "D", "C|D", "G"}, a2},
      {Part::B, {"C", "D", "Bm", "Em", "C", "D", "Am", "D7"},
       {"E5:4 G5:4 C6:4 B5:2 A5:2", "A5:4 F#5:4 D5:4 E5:2 F#5:2", "F#5:4 B5:4 D6:4 B5:2 A5:2",
        "G5:6 F#5:2 E5:4 B4:4", "C5:2 E5:2 G5:2 C6:2 B5:2 G5:2 E5:2 G5:2",
        "D5:2 F#5:2 A5:2 D6:2 C6:2 A5:2 F#5:2 A5:2", "C6:4 B5:2 A5:2 E5:4 A5:4",
        "F#5:4 A5:2 C6:2 D6:6 r:2"}},
      {Part::A3, {"G", "D", "Em", "C", "G", "D", "C|D", "G"}, a2},
      {Part::Outro, {"Em", "C", "Am", "D"},
       {"G5:2 E5:2 B4:3 E5:1 G5:2 B5:2 A5:2 G5:2", "E5:6 D5:2 C5:2 D5:2 E5:4",
        "C6:4 B5:2 A5:2 E5:4 A5:4", "F#5:4 A5:4 D5:6 r:2"}},
  };
}

// Nearest midi note of a pitch class at or above lo.
int AtOrAbove(int pc, int lo) { return lo + ((pc - lo % 12) % 12 + 12) % 12; }

const Chord& ChordAt(const std::vector<ChordSpan>& chords, int step) {
  for (const ChordSpan& c : chords)
    if (step >= c.step && step < c.step + c.len) return c.chord;
  return chords.back().chord;
}

// ---------------------------------------------------------- instruments ----

double Sec(int step) { return static_cast<double>(step) * static_cast<double>(StepSamples) / SampleRate; }
size_t At(int step) { return static_cast<size_t>(step) * StepSamples; }

using Voice = std::vector<double>;

// Adds a rendered note to a bus at a level and a place in the stereo field.
void Place(Bus& bus, size_t start, const Voice& v, double gain, double pan) {
  double gl, gr;
  PanGains(pan, gl, gr);
  for (size_t i = 0; i < v.size(); ++i) BusAdd(&bus, start + i, v[i] * gain, gl, gr);
}

// Square-ish lead with a slowly moving pulse width and a vibrato that sets in
// on held notes; a quiet saw an octave up and a filter that stays open give
// it an edge above 2 kHz.
Voice Lead(double len, int midi, double duty) {
  Osc osc, edge;
  Svf lp, air;
  const double hz = MidiHz(midi);
  Voice out(Samples(len + 0.07));
  for (size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / SampleRate;
    double vib = 1.0 + 0.004 * std::sin(TwoPi * 5.5 * t) * Ramp(t, 0.12, 0.3);
    double env = Rise(t, 0.004) * (0.7 + 0.3 * Fall(t, 0.09)) * (t < len ? 1.0 : Fall(t - len, 0.025));
    double pw = duty + 0.08 * std::sin(TwoPi * 0.7 * t);
    double body = SvfLow(&lp, OscPulse(&osc, hz * vib, pw), std::min(12000.0, hz * 10.0) * (0.75 + 0.25 * Fall(t, 0.15)));
    double sheen = SvfHigh(&air, OscSaw(&edge, 2.0 * hz * vib), 2500.0);
    out[i] = env * (body + 0.45 * sheen);
  }
  return out;
}

// Glockenspiel-like FM bell.
Voice Bell(int midi, double ring) {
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
Voice Bass(double len, int midi) {
  Osc saw, sub;
  Svf lp;
  const double hz = MidiHz(midi);
  Voice out(Samples(len + 0.03));
  for (size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / SampleRate;
    double env = Rise(t, 0.003) * Fall(t, 0.35) * (t < len ? 1.0 : Fall(t - len, 0.01));
    out[i] = env * (0.7 * SvfLow(&lp, OscSaw(&saw, hz), 250.0 + 1800.0 * Fall(t, 0.06), 1.2) + 0.8 * OscSine(&sub, hz));
  }
  return out;
}

// One note of an off-beat chord stab: two slightly detuned saws.
Voice Stab(int midi, double len) {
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
Voice Pad(double len, int midi, double detune, double phase) {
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

void Kick(Bus& bus, size_t start, double vel) {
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

void Snare(Bus& bus, Bus& verb, size_t start, double vel, uint64_t seed) {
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
void Metal(Bus& bus, size_t start, double vel, double decay, double pan, uint64_t seed) {
  Rng rng = RngMakeStirred(seed);
  static const double MetalRatios[6] = {2.0, 3.0, 4.16, 5.43, 6.79, 8.21};
  double gl, gr;
  PanGains(pan, gl, gr);
  Osc osc[6];
  Svf hp, hp2;
  for (size_t i = 0; i < Samples(decay * 6.0); ++i) {
    double t = static_cast<double>(i) / SampleRate;
    double m = 0.0;
    for (int k = 0; k < 6; ++k) m += OscPulse(&osc[k], 400.0 * MetalRatios[k], 0.5);
    double v = SvfHigh(&hp2, SvfHigh(&hp, 0.15 * m + RngBipolar(&rng), 7000.0), 7000.0);
    BusAdd(&bus, start + i, v * Rise(t, 0.0005) * Fall(t, decay) * vel, gl, gr);
  }
}

// Sleigh-bell shake: a few tiny high bells struck almost together.
void Jingle(Bus& bus, size_t start, double vel, uint64_t seed) {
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
      double v = (std::sin(TwoPi * hz * t) + 0.4 * std::sin(TwoPi * hz * 1.51 * t)) * Fall(t, decay) * Rise(t, 0.0004);
      BusAdd(&bus, at + i, v * vel * 0.25, gl, gr);
    }
  }
}

// ---------------------------------------------------------- effects -------

// Ping-pong echo, run twice round the loop so the repeats of the last bars
// sound over the first ones.
void PingPong(const Bus& in, Bus& out, size_t delay, double feedback) {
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
      if (++p == delay) p = 0;
    }
}

struct Comb {
  std::vector<double> buf;
  size_t p = 0;
  double store = 0.0;
};

Comb CombMake(size_t n) {
  Comb c;
  c.buf.assign(n, 0.0);
  return c;
}

double CombRun(Comb* c, double x, double feedback, double damp) {
  double y = c->buf[c->p];
  c->store = y * (1.0 - damp) + c->store * damp;
  c->buf[c->p] = x + c->store * feedback;
  if (++c->p == c->buf.size()) c->p = 0;
  return y;
}

struct AllPass {
  std::vector<double> buf;
  size_t p = 0;
};

AllPass AllPassMake(size_t n) {
  AllPass a;
  a.buf.assign(n, 0.0);
  return a;
}

double AllPassRun(AllPass* a, double x) {
  double b = a->buf[a->p];
  a->buf[a->p] = x + b * 0.5;
  if (++a->p == a->buf.size()) a->p = 0;
  return b - x;
}

// A small hall of parallel damped combs and series all-passes per side,
// also run twice round the loop.
void Reverb(const Bus& in, Bus& out, double gain) {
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

}  // namespace

Audio MakeMusic() {
  const std::vector<Section> song = Song();
  std::vector<ChordSpan> chords;
  std::vector<Note> lead;
  struct SectionSpan { Part part; int bar0, bars; };
  std::vector<SectionSpan> spans;
  int bar = 0;
  for (const Section& s : song) {
    spans.push_back({s.part, bar, static_cast<int>(s.bars.size())});
    for (size_t b = 0; b < s.bars.size(); ++b) {
      const int step = (bar + static_cast<int>(b)) * BarSteps;
      const std::string& name = s.bars[b];
      size_t split = name.find('|');
      if (split == std::string::npos) {
        chords.push_back({step, BarSteps, ParseChord(name)});
      } else {
        chords.push_back({step, BarSteps / 2, ParseChord(name.substr(0, split))});
        chords.push_back({step + BarSteps / 2, BarSteps / 2, ParseChord(name.substr(split + 1))});
      }
      if (!s.melody.empty()) {
        std::vector<Note> m = ParseMelody(s.melody[b], step);
        lead.insert(lead.end(), m.begin(), m.end());
      }
    }
    bar += static_cast<int>(s.bars.size());
  }
  const int totalBars = bar;
  const size_t n = At(totalBars * BarSteps);

  Rng rng = RngMakeStirred(0x7E57);
  auto human = [&](double v) { return v * (1.0 + 0.06 * RngBipolar(&rng)); };
  auto partOf = [&](int step) {
    for (const SectionSpan& s : spans)
      if (step < (s.bar0 + s.bars) * BarSteps) return s;
    return spans.back();
  };
  std::vector<Hit> hits;
  auto hit = [&](size_t at, std::function<void(Mix&)> f) { hits.push_back({at, std::move(f)}); };

  // Lead, with the harmony a chord tone below it in the last verse.
  for (const Note& note : lead) {
    SectionSpan sec = partOf(note.step);
    const double len = Sec(note.len) * 0.9;
    const double vel = human(0.18);
    const size_t at = At(note.step);
    const int midi = note.midi;
    int below = 0;
    if (sec.part == Part::A3) {
      const Chord& c = ChordAt(chords, note.step);
      below = midi - 3;
      for (int m = midi - 3; m > midi - 10; --m)
        if (std::find(c.tones.begin(), c.tones.end(), m % 12) != c.tones.end()) { below = m; break; }
    }
    hit(at, [=](Mix& mx) {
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

  // Chords: bass, stabs, pad and bell arpeggios.
  for (const ChordSpan& span : chords) {
    SectionSpan sec = partOf(span.step);
    const Chord& c = span.chord;
    const int root = AtOrAbove(c.root, 40);
    std::vector<int> voicing;
    for (int pc : c.tones) voicing.push_back(AtOrAbove(pc, 59));
    std::sort(voicing.begin(), voicing.end());

    auto bass = [&](int step, double len, int midi, double vel) {
      const size_t at = At(step);
      hit(at, [=](Mix& mx) { Place(mx.dry, at, Bass(len, midi), vel, 0.0); });
    };
    // Bass: octave bounce in eighths; a 3-3-2 skip in the bridge.
    if (sec.part == Part::B) {
      static const int BridgeBassSteps[] = {0, 3, 6, 8, 11, 14};
      static const int BridgeBassIntervals[] = {0, 0, 12, 0, 0, 7};
      static const int BridgeBassLengths[] = {3, 3, 2, 3, 3, 2};
      for (int k = 0; k < 6; ++k)
        if (BridgeBassSteps[k] < span.len)
          bass(span.step + BridgeBassSteps[k], Sec(BridgeBassLengths[k]) * 0.8, root + BridgeBassIntervals[k], human(0.45));
    } else {
      for (int s = 0; s < span.len; s += 2) {
        int e = s / 2;
        int m = (e % 2) ? root + 12 : (e == 6 ? root + 7 : root);
        bass(span.step + s, Sec(2) * 0.7, m, human(e % 2 ? 0.34 : 0.45));
      }
    }

    if (sec.part == Part::B) {
      const size_t at = At(span.step);
      const double len = Sec(span.len) - 0.05;
      hit(at, [=](Mix& mx) {
        for (size_t k = 0; k < voicing.size(); ++k)
          for (int d = 0; d < 2; ++d) {
            Voice v = Pad(len, voicing[k], d ? 1.004 : 0.996, 0.37 * static_cast<double>(k + 2 * d));
            Place(mx.dry, at, v, 0.05, d ? 0.6 : -0.6);
            Place(mx.verb, at, v, 0.045, 0.0);
          }
      });
    }
    // Off-beat chord stabs.
    const double sv = sec.part == Part::B ? 0.07 : 0.1;
    std::vector<std::pair<size_t, double>> stabs;
    for (int s = 2; s < span.len; s += 4) stabs.push_back({At(span.step + s), human(sv)});
    hit(stabs.front().first, [=](Mix& mx) {
      for (size_t k = 0; k < voicing.size(); ++k) {
        Voice note = Stab(voicing[k], Sec(1) * 1.2);
        double pan = -0.4 + 0.8 * static_cast<double>(k) / static_cast<double>(voicing.size() - 1);
        for (const auto& st : stabs) {
          Place(mx.dry, st.first, note, st.second, pan);
          Place(mx.verb, st.first, note, st.second * 0.3, pan);
        }
      }
    });

    // Bells: a rippling arpeggio, in quarters through the bridge, none while
    // they double the lead in the last verse.
    if (sec.part != Part::A3) {
      std::vector<int> arp;
      for (int pc : c.tones) arp.push_back(AtOrAbove(pc, 83));
      std::sort(arp.begin(), arp.end());
      arp.push_back(arp[0] + 12);
      static const int ArpOrder[] = {0, 1, 2, 3, 2, 1, 2, 1};
      const int every = sec.part == Part::B ? 4 : 2;
      for (int s = 0; s < span.len; s += every) {
        const int e = ((span.step + s) % BarSteps) / every;
        const int m = arp[static_cast<size_t>(ArpOrder[e % 8]) % arp.size()];
        const double v = human(sec.part == Part::B ? 0.14 : 0.11);
        const double pan = (e % 2) ? 0.5 : -0.5;
        const double ring = every == 4 ? 0.45 : 0.25;
        const size_t at = At(span.step + s);
        hit(at, [=](Mix& mx) {
          Voice b = Bell(m, ring);
          Place(mx.dry, at, b, v, pan);
          Place(mx.verb, at, b, v * 0.8, pan);
        });
      }
    }
  }

  // Drums.
  for (int b = 0; b < totalBars; ++b) {
    SectionSpan sec = partOf(b * BarSteps);
    const int inSec = b - sec.bar0;
    const bool lastBar = inSec == sec.bars - 1;
    const bool bridge = sec.part == Part::B;
    const bool busy = sec.part != Part::A1;
    const int s0 = b * BarSteps;
    auto metal = [&](int step, double vel, double decay, double pan) {
      const size_t at = At(step);
      const uint64_t seed = RngNext(&rng);
      hit(at, [=](Mix& mx) { Metal(mx.dry, at, vel, decay, pan, seed); });
    };
    if (inSec == 0) metal(s0, 0.22, 0.5, 0.3);  // crash

    std::vector<int> kicks = bridge ? std::vector<int>{0, 10} : std::vector<int>{0, 8};
    if (!bridge && inSec % 2 == 1) kicks.push_back(10);
    for (int s : kicks) {
      const size_t at = At(s0 + s);
      const double v = human(0.5);
      hit(at, [=](Mix& mx) { Kick(mx.dry, at, v); });
    }

    std::vector<int> snares;
    if (bridge) snares = {8};
    else snares = {4, 12};
    if (lastBar) {
      // Fill into the next section.
      snares.erase(std::remove_if(snares.begin(), snares.end(), [](int s) { return s >= 12; }), snares.end());
      for (int s = bridge ? 10 : 12; s < 16; ++s) snares.push_back(s);
    }
    for (int s : snares) {
      const size_t at = At(s0 + s);
      const double v = human(s >= 12 && lastBar ? 0.16 + 0.04 * (s - 12) : 0.25);
      const uint64_t seed = RngNext(&rng);
      hit(at, [=](Mix& mx) { Snare(mx.dry, mx.verb, at, v, seed); });
    }

    for (int s = 0; s < 16; ++s) {
      bool open = !bridge && s == 14 && inSec % 2 == 0;
      double v = (s % 4 == 2) ? 0.17 : (s % 2 == 0 ? 0.12 : 0.07);
      if (bridge) v *= 0.7;
      metal(s0 + s, human(v), open ? 0.09 : 0.018, 0.35);
    }

    // Sleigh bells on every sixteenth; on the eighths in the calmer first
    // verse and the bridge.
    for (int s = 0; s < 16; s += (bridge || !busy) ? 2 : 1) {
      const size_t at = At(s0 + s);
      const double v = human((s % 4 == 2) ? 0.2 : (s % 2 ? 0.08 : 0.12));
      const uint64_t seed = RngNext(&rng);
      hit(at, [=](Mix& mx) { Jingle(mx.dry, at, v, seed); });
    }
  }

  Mix mix = MixMake(n);
  RenderHits(std::move(hits), mix);
  Bus& dry = mix.dry;
  Bus& echo = mix.echo;
  Bus& verb = mix.verb;
  PingPong(echo, dry, 3 * StepSamples, 0.38);  // dotted-eighth repeats
  for (size_t i = 0; i < n; ++i) {       // the echoes also get some room
    verb.l[i] += 0.3 * echo.l[i];
    verb.r[i] += 0.3 * echo.r[i];
  }
  Reverb(verb, dry, 0.9);

  Audio out = AudioStereo(n);
  // Remove any DC and sub-bass rumble, again round the loop.
  for (int c = 0; c < 2; ++c) {
    const std::vector<double>& src = c ? dry.r : dry.l;
    Svf hp;
    for (int pass = 0; pass < 2; ++pass)
      for (size_t i = 0; i < n; ++i) {
        double v = SvfHigh(&hp, src[i], 28.0);
        if (pass == 1) out.ch[static_cast<size_t>(c)][i] = v;
      }
  }
  // Brought up to its level, then its drum transients limited, so the loud
  // music of a round is loud by its body and not by a few peaks that would
  // eat the mix's headroom.
  NormalizeRms(out, MusicRms);
  LimitLoop(out, PeakMusic, 0.0015, 0.08);
  NormalizePeak(out, PeakMusic);
  return out;
}

}  // namespace snd
