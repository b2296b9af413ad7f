#!/usr/bin/env bash
# frames -- bench_frames on both of the game's drawing paths: the dummy video
# driver (software renderer) and, when Xvfb is installed, a real X window
# (GL renderer on Mesa). Each reports its frames against the clear-and-present
# floor of that same path.
#
#   bench/frames.sh [BUILD_DIR] [extra Google Benchmark flags...]
set -euo pipefail

build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
shift || true
bench="$build/bench/bench_frames"
[[ -x $bench ]] || { echo "no benchmark at $bench" >&2; exit 2; }
flags=(--benchmark_min_time=2 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@")

echo "== dummy video driver =="
env -u DISPLAY SDL_VIDEODRIVER=dummy "$bench" "${flags[@]}"

if ! command -v Xvfb >/dev/null; then
  echo "(no Xvfb: the X11 path is skipped)"
  exit 0
fi
displayfd=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfd" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$displayfd"' EXIT
for _ in $(seq 100); do [[ -s $displayfd ]] && break; sleep 0.05; done
echo "== X11 window under Xvfb =="
DISPLAY=:$(cat "$displayfd") SDL_VIDEODRIVER=x11 "$bench" "${flags[@]}"
