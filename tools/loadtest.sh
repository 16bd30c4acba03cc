#!/usr/bin/env bash
# The whole suite as a busy workstation runs it: tools/test.sh (ctest with one
# job a core) beside one busy process a core, half of them spinning and half
# streaming through a 48 MB buffer as a compiler does, so about twice the
# ordinary load. Each run's result, the run queue seen meanwhile (vmstat),
# and the ten slowest tests against their bounds.
#   tools/loadtest.sh [plain|asan|tsan] [runs]      (default: plain, 5 runs)
# Logs stay in <build>/loadtest/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
flavour=${1:-plain}
runs=${2:-5}
cores=$(nproc)

# Built (and set up) before any load starts: -N only lists the tests, after
# the line that names the build folder.
build=$("$here/tools/test.sh" "$flavour" -N | sed -n 's/^Test project //p')
[ -d "$build" ] || { echo "usage: tools/loadtest.sh [plain|asan|tsan] [runs]" >&2; exit 2; }
logs="$build/loadtest"
rm -rf "$logs"
mkdir -p "$logs"

# The busy processes end with this script, killed or not: each looks for its
# parent between rounds of well under a second.
busy="$logs/busy"
cc -O2 -o "$busy" "$here/tools/busy.c"
loaders=()
stop_load() {
  [ ${#loaders[@]} -eq 0 ] || kill "${loaders[@]}" 2> /dev/null || true
  wait 2> /dev/null || true
}
trap stop_load EXIT
for ((i = 0; i < cores; i++)); do
  if ((i % 2 == 0)); then "$busy" spin & else "$busy" stream 48 & fi
  loaders+=($!)
done

# Every bound, by test name, from CTest's own files.
bounds="$logs/bounds"
find "$build" -name CTestTestfile.cmake -exec grep -h '^set_tests_properties' {} + |
  sed -nE 's/^set_tests_properties\(([^ ]+) PROPERTIES .* TIMEOUT "([0-9.]+)".*/\1 \2/p' > "$bounds"

failed=0
for ((run = 1; run <= runs; run++)); do
  vmstat -n 5 > "$logs/vmstat.$run" &
  vm=$!
  loaders+=($vm)
  start=$(date +%s)
  if "$here/tools/test.sh" "$flavour" > "$logs/run.$run" 2>&1; then result=green; else result=red; failed=1; fi
  kill "$vm" 2> /dev/null || true
  # vmstat's first column is the run queue; its first sample counts since boot.
  queue=$(awk -v cores="$cores" '$1 ~ /^[0-9]+$/ && ++line > 1 { r += $1; n++; if ($1 > most) most = $1 }
            END { if (n) printf "%.1f (%.2f a core), at most %d", r / n, r / n / cores, most }' "$logs/vmstat.$run")
  echo "run $run of $runs: $result in $(($(date +%s) - start)) s, run queue $queue"
  grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*(\*\*\*|Failed|Timeout|Exception)' "$logs/run.$run" || true
done

# The slowest tests of all runs, each at its slowest, against its bound.
echo "ten slowest (of $runs runs): seconds, bound, share"
sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\1 \2/p' "$logs"/run.* |
  awk 'NR == FNR { bound[$1] = $2; next }
       !($1 in worst) || $2 > worst[$1] { worst[$1] = $2 }
       END { for (t in worst) printf "%-44s %8.1f %6d %5.0f%%\n", t, worst[t], bound[t], 100 * worst[t] / bound[t] }' \
    "$bounds" - | sort -k2,2nr > "$logs/slowest"
head -n 10 "$logs/slowest"
echo "over half their bound:"
awk '$4 + 0 > 50' "$logs/slowest"
exit "$failed"
