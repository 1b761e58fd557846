#!/usr/bin/env bash
# Usage: interrupt_check.sh <octave-cli> <plug-in folder>
#
# A real Ctrl-C: starts octave-cli on a rankprox call that would run for
# minutes, sends it SIGINT a second in, and passes when the call ends within
# a second of the signal with rankprox:interrupted, the session goes on to
# solve another problem, and octave-cli exits 0.
set -u
octave=$1
plugins=$2
log=$(mktemp)
trap 'rm -f "$log"' EXIT

"$octave" --no-gui --norc --quiet --no-history --eval "
  addpath('$plugins');
  n = 700; rand('seed', 1); A = rand(n); B = zeros(n);
  printf('started\n'); fflush(stdout);
  try
    rankprox(A, B, n, 2.5, 1, 0.05, 100000, 1);
    printf('finished\n');
  catch err
    printf('caught %s at %.6f\n', err.identifier, time());
  end
  fflush(stdout);
  x = degprox(eye(3), zeros(3), [1 1 1], [], 3, 1, 0.1, 1, 1);
  printf('alive %d\n', numel(x));
" >"$log" 2>&1 &
pid=$!

for _ in $(seq 600); do
  grep -q started "$log" && break
  sleep 0.1
done
sleep 1
sent=$(date +%s.%N)
kill -INT "$pid"
wait "$pid"
status=$?
cat "$log"

caught=$(sed -n 's/^caught rankprox:interrupted at \([0-9.]*\)$/\1/p' "$log")
if [ -z "$caught" ]; then
  echo "FAIL: the call did not end with rankprox:interrupted"
  exit 1
fi
latency=$(awk -v a="$caught" -v b="$sent" 'BEGIN { printf "%.3f", a - b }')
echo "interrupt latency: $latency s"
if ! awk -v l="$latency" 'BEGIN { exit !(l < 1.0) }'; then
  echo "FAIL: the call ended $latency s after the signal"
  exit 1
fi
if ! grep -q '^alive 9$' "$log"; then
  echo "FAIL: the session did not go on after the interrupt"
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "FAIL: octave-cli exited with status $status"
  exit 1
fi
echo "ok"
