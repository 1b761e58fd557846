#!/usr/bin/env bash
# Usage: exit_check.sh <octave-cli> <plug-in folder>
#
# A request to end the process: starts octave-cli on a loop of long calls,
# each inside try/catch, sends it SIGTERM a second into the first call, and
# passes when octave-cli ends as it does for a plain Octave loop, its
# reference: it exits within a few seconds of the signal, with the same exit
# status and the same output after the signal, and no catch, no finished
# call and no statement after the loop runs once the signal is sent.
#
# Octave 7 answers SIGTERM with "fatal: caught signal Terminated -- stopping
# myself...", saves the workspace to octave-workspace in the current folder
# (so each case runs in a folder of its own) and exits with status 1, an
# exit of its own: a status of 128 + 15 would mean that the signal killed it.
set -u
octave=$1
plugins=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each case: a name and a statement that runs far longer than the test.
cases=(
  "octave_loop|while true, end"
  "rankprox_threads|rankprox(A, B, n, 2.5, 1, 0.05, 100000, 1, 'Threads', 8)"
)
exit_limit=5  # seconds from the signal to the end of octave-cli
failures=0

fail() {
  echo "FAIL ($1): $2"
  failures=$((failures + 1))
}

# run_case <name> <statement>: runs the loop in octave-cli, sends SIGTERM and
# leaves the output in $work/<name>/log, the exit status in .../status, the
# time of the signal in .../sent and the seconds to the exit in .../took.
run_case() {
  local name=$1 statement=$2 dir=$work/$1
  mkdir "$dir"
  (cd "$dir" && exec "$octave" --no-gui --norc --quiet --no-history --eval "
    addpath('$plugins');
    n = 700; rand('seed', 1); A = rand(n); B = zeros(n);
    for k = 1:3
      try
        printf('start %d\n', k); fflush(stdout);
        $statement;
        printf('finished at %.6f\n', time());
      catch err
        printf('caught %s\n', err.identifier);
      end
      fflush(stdout);
    end
    printf('still running\n');
  " >"$dir/log" 2>&1) &
  local pid=$!
  for _ in $(seq 600); do
    grep -q '^start 1$' "$dir/log" && break
    sleep 0.1
  done
  sleep 1
  date +%s.%N >"$dir/sent"
  if ! kill -TERM "$pid" 2>/dev/null; then
    echo "ended before the signal" >"$dir/late"
  fi
  local waited=0
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt $((exit_limit * 10)) ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "still alive $exit_limit s after the signal" >"$dir/late"
    kill -KILL "$pid"
  fi
  wait "$pid" 2>/dev/null
  echo $? >"$dir/status"
  awk -v s="$(cat "$dir/sent")" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }' \
    >"$dir/took"
}

# The lines after the last call's start, the call the signal fell in when
# octave-cli ends as it should.
after_signal() { awk '/^start [0-9]+$/ { n = 0; next } { line[n++] = $0 }
                      END { for (k = 0; k < n; ++k) print line[k] }' "$1"; }

check_case() {
  local name=$1 dir=$work/$1
  echo "--- $name: status $(cat "$dir/status"), exited $(cat "$dir/took") s after the signal"
  cat "$dir/log"
  [ -e "$dir/late" ] && fail "$name" "octave-cli $(cat "$dir/late")"
  grep -q ':internal' "$dir/log" && fail "$name" "the output holds ':internal'"
  grep -q '^caught ' "$dir/log" && fail "$name" "a try/catch caught the request to exit"
  grep -q '^still running$' "$dir/log" && fail "$name" "the statement after the loop ran"
  local sent finished
  sent=$(cat "$dir/sent")
  while read -r finished; do
    if awk -v f="$finished" -v s="$sent" 'BEGIN { exit !(f >= s) }'; then
      fail "$name" "a call finished after the signal"
    fi
  done < <(sed -n 's/^finished at \([0-9.]*\)$/\1/p' "$dir/log")
}

for entry in "${cases[@]}"; do
  run_case "${entry%%|*}" "${entry#*|}"
done
for entry in "${cases[@]}"; do
  check_case "${entry%%|*}"
done

reference=${cases[0]%%|*}
reference_status=$(cat "$work/$reference/status")
if [ "$reference_status" -eq 0 ] || [ "$reference_status" -ge 128 ]; then
  fail "$reference" "octave-cli exited with status $reference_status, not an exit of its own"
fi
for entry in "${cases[@]:1}"; do
  name=${entry%%|*}
  status=$(cat "$work/$name/status")
  if [ "$status" -ne "$reference_status" ]; then
    fail "$name" "octave-cli exited with status $status, the plain loop with $reference_status"
  fi
  if ! diff <(after_signal "$work/$reference/log") <(after_signal "$work/$name/log"); then
    fail "$name" "the output after the signal differs from the plain loop's (diff above)"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "ok"
