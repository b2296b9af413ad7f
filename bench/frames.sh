#!/usr/bin/env bash
# frames -- the drawing benchmarks (bench_frames: a round and a title frame;
# bench_window: the window against desktop fullscreen) on both of the game's
# drawing paths: the dummy video driver (software renderer) and, when Xvfb is
# installed, a real X window (GL renderer on Mesa). Each reports its frames
# against the clear-and-present floor of that same path.
#
#   bench/frames.sh [BUILD_DIR] [extra Google Benchmark flags...]
set -euo pipefail

build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
shift || true
benches=("$build/bench/bench_frames" "$build/bench/bench_window")
for b in "${benches[@]}"; do
  [[ -x $b ]] || { echo "no benchmark at $b" >&2; exit 2; }
done
flags=(--benchmark_min_time=2 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@")

echo "== dummy video driver =="
for b in "${benches[@]}"; do
  env -u DISPLAY SDL_VIDEODRIVER=dummy "$b" "${flags[@]}"
done

if ! command -v Xvfb >/dev/null; then
  echo "(no Xvfb: the X11 path is skipped)"
  exit 0
fi
displayfd=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfd" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$displayfd"' EXIT
for _ in $(seq 100); do [[ -s $displayfd ]] && break; sleep 0.05; done
[[ -s $displayfd ]] || { echo "Xvfb did not start" >&2; exit 1; }
echo "== X11 window under Xvfb =="
for b in "${benches[@]}"; do
  DISPLAY=:$(cat "$displayfd") SDL_VIDEODRIVER=x11 "$b" "${flags[@]}"
done
