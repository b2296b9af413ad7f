#!/usr/bin/env bash
# Fuzzes the best-score file's reader and writer, the online game's packet
# reader, the online machine fed packets by a stranger, the replay file's
# reader, or the room relay's frame reader, with
# libFuzzer for a bounded time; not part of ./test.sh.
#
#   scripts/fuzz.sh [SECONDS] [high_score|net_packet|net_machine|replay|relay_frame]   # default 60 s, or NORVANE_FUZZ_SECONDS
#
# Builds build-fuzz/ with clang (address and undefined-behaviour sanitizers),
# starts from the seeds in tests/fuzz/corpus/ and keeps what it finds in
# build-fuzz/corpus/. A crash or a broken property stops the run with status 1
# and the input saved as build-fuzz/crash-*; run the target on that file to see
# it again: build-fuzz/tests/fuzz/fuzz_high_score build-fuzz/crash-...
# (the packet reader keeps its finds in build-fuzz/net_corpus/, the replay
# reader in build-fuzz/replay_corpus/, the machine in build-fuzz/machine_corpus/, the relay's frame reader in
# build-fuzz/relay_corpus/).
set -euo pipefail
source "$(dirname "$0")/setup.sh"

seconds=${1:-${NORVANE_FUZZ_SECONDS:-60}}
target=${2:-high_score}
case $target in
high_score) corpus=corpus; seeds=$NORVANE_ROOT/tests/fuzz/corpus; extra=(-dict="$NORVANE_ROOT/tests/fuzz/high_score.dict") ;;
net_packet) corpus=net_corpus; seeds=$NORVANE_ROOT/tests/fuzz/net_corpus; extra=() ;;
net_machine) corpus=machine_corpus; seeds=$NORVANE_ROOT/tests/fuzz/machine_corpus; extra=() ;;
replay) corpus=replay_corpus; seeds=$NORVANE_ROOT/tests/fuzz/replay_corpus; extra=() ;;
relay_frame) corpus=relay_corpus; seeds=$NORVANE_ROOT/tests/fuzz/relay_corpus; extra=() ;;
*) echo "fuzz.sh: no target '$target' (high_score, net_packet, net_machine, replay or relay_frame)" >&2; exit 2 ;;
esac
dir=$NORVANE_ROOT/build-fuzz

# The game's packages, and clang with its libFuzzer runtime, which this
# script alone needs.
NorvaneInstallPackages "${NORVANE_PLAY_PACKAGES[@]}" clang libclang-rt-14-dev
CXX=clang++ NorvaneConfigure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVANE_FUZZ=ON -DNORVANE_TESTS=OFF \
  -DNORVANE_BENCH=OFF
cmake --build "$dir" -j "$NORVANE_JOBS" --target "fuzz_$target"

mkdir -p "$dir/$corpus"
cd "$dir"
# -timeout: an input that takes this long to read is a hang; -max_len: room
# for a table of more than twenty lines and some junk around it, for a
# packet longer than any allowed, or for a replay of some hundred runs.
exec "$dir/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=5 -max_len=4096 \
  "${extra[@]}" -print_final_stats=1 "$dir/$corpus" "$seeds"
