#!/usr/bin/env bash
# startup_figures -- start-up time (exec to the first presented frame) and CPU
# use while the title screen idles, measured on the real game binary.
#
#   bench/startup_figures.sh [BUILD_DIR] [IDLE_SECONDS]
#
# The game is run unchanged from BUILD_DIR (its data folder as the working
# directory, HOME a scratch folder). A small preloaded library, built here,
# wraps SDL_RenderPresent to note when each frame is presented; CPU time is
# read from /proc/PID/stat. Runs once with SDL's dummy drivers and, when Xvfb
# is installed, once more in a real window on a private X server.
set -euo pipefail

build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
idle=${2:-10}
game="$build/norvane"
[[ -x $game ]] || { echo "no game binary at $game" >&2; exit 2; }
[[ -d $build/data ]] || { echo "no data folder in $build" >&2; exit 2; }

work=$(mktemp -d /tmp/norvane-figures-XXXXXX)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The present shim: the first and last present times (CLOCK_REALTIME, ns) and
# the number of presents, written when the game exits.
cat > "$work/present_shim.c" <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef struct SDL_Renderer SDL_Renderer;
static long long first, last, count;

static long long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

void SDL_RenderPresent(SDL_Renderer* r)
{
    static void (*real)(SDL_Renderer*);
    if (!real)
        real = (void (*)(SDL_Renderer*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
    real(r);
    last = now_ns();
    if (count++ == 0) {
        first = last;
        const char* path = getenv("PRESENT_SHIM_FIRST");
        FILE* f = path ? fopen(path, "w") : NULL;
        if (f) {
            fprintf(f, "%lld\n", first);
            fclose(f);
        }
    }
}

__attribute__((destructor)) static void report(void)
{
    const char* path = getenv("PRESENT_SHIM_OUT");
    FILE* f = path ? fopen(path, "w") : NULL;
    if (f) {
        fprintf(f, "%lld %lld %lld\n", first, last, count);
        fclose(f);
    }
}
C
cc -O2 -shared -fPIC -o "$work/present_shim.so" "$work/present_shim.c" -ldl

ticks_per_s=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# measure LABEL ENV...: one run; prints start-up ms, fps and CPU use.
measure() {
  local label=$1; shift
  local home="$work/home-$label" first="$work/first-$label" out="$work/out-$label"
  mkdir -p "$home"
  rm -f "$first" "$out"
  local t0
  t0=$(date +%s%N)
  (cd "$build" && exec env HOME="$home" PRESENT_SHIM_FIRST="$first" PRESENT_SHIM_OUT="$out" \
      LD_PRELOAD="$work/present_shim.so" "$@" "$game" >"$work/log-$label" 2>&1) &
  local pid=$!
  for _ in $(seq 1 2000); do [[ -s $first ]] && break; sleep 0.005; done
  [[ -s $first ]] || { echo "$label: no frame was presented" >&2; cat "$work/log-$label" >&2; kill "$pid"; return 1; }
  local startup_ms=$(( ($(cat "$first") - t0) / 1000000 ))
  sleep 2  # let the title screen settle before sampling
  local c0 w0 c1 w1
  c0=$(cpu_ticks "$pid"); w0=$(date +%s%N)
  sleep "$idle"
  c1=$(cpu_ticks "$pid"); w1=$(date +%s%N)
  kill -TERM "$pid"  # SDL turns it into a quit event: a normal end
  wait "$pid" || { echo "$label: the game did not end with status 0" >&2; return 1; }
  read -r f l n < "$out"
  awk -v label="$label" -v s="$startup_ms" -v c=$((c1 - c0)) -v hz="$ticks_per_s" \
      -v w=$((w1 - w0)) -v f="$f" -v l="$l" -v n="$n" 'BEGIN {
    printf "%-6s start-up to first frame: %d ms; title screen: %.2f frames/s, CPU %.1f%% of one core over %.1f s\n",
           label, s, (n - 1) / ((l - f) / 1e9), 100 * (c / hz) / (w / 1e9), w / 1e9 }'
}

measure dummy SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

if command -v Xvfb >/dev/null; then
  # The server picks a free display itself and names it on fd 3.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 500); do [[ -s $work/display ]] && break; sleep 0.01; done
  [[ -s $work/display ]] || { echo "Xvfb did not start" >&2; exit 1; }
  measure xvfb DISPLAY=":$(cat "$work/display")" SDL_AUDIODRIVER=dummy
fi
