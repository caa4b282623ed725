#!/usr/bin/env bash
# Coverage-guided fuzzing of the parsers (tests/fuzz/<target>.cpp, libFuzzer, ASan, UBSan).
#
#   scripts/fuzz.sh TARGET SECONDS   run one target that long on its corpus; new corpus
#                                    entries that add coverage are merged (minimised) into
#                                    tests/fuzz/corpus/TARGET (new edges only)
#   scripts/fuzz.sh --smoke [SECONDS] every target a few seconds on its corpus, nothing kept
#   scripts/fuzz.sh --list            the targets
#
# A crash, a hang (-timeout), a leak, or memory growth past -rss_limit_mb / one allocation
# past -malloc_limit_mb fails the run; the input that did it is left in build/fuzz/runs/TARGET/.
# KRV_FUZZ_NO_BUILD=1 skips configuring and building the fuzz tree.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
tree="$root/build/fuzz"
corpora="$root/tests/fuzz/corpus"
limits=(-rss_limit_mb=1024 -malloc_limit_mb=128 -timeout=10 -detect_leaks=1)

targets() { for f in "$root"/tests/fuzz/*.cpp "$root"/tests/fuzz/editor/*.cpp; do basename "$f" .cpp; done; }

usage() {
  echo "usage: scripts/fuzz.sh TARGET SECONDS | --smoke [SECONDS] | --list" >&2
  echo "targets: $(targets | tr '\n' ' ')" >&2
  exit 2
}

build() {
  [ "${KRV_FUZZ_NO_BUILD:-}" = 1 ] && return 0
  { cmake --preset fuzz >/dev/null && cmake --build --preset fuzz >/dev/null; } || {
    echo "fuzz: the fuzz tree did not build (cmake --build --preset fuzz)" >&2
    exit 1
  }
}

check_target() {
  [ -f "$root/tests/fuzz/$1.cpp" ] || [ -f "$root/tests/fuzz/editor/$1.cpp" ] || { echo "fuzz: no target '$1'" >&2; usage; }
  [ -d "$corpora/$1" ] || { echo "fuzz: no seed corpus $corpora/$1" >&2; exit 1; }
}

# The figures of a run's end: executions and coverage.
summary() {
  local log="$1" execs cov
  execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -n1)"
  cov="$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -n1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[a-zA-Z]*')"
  echo "execs: ${execs:-?} ${cov:-}"
}

# run TARGET SECONDS KEEP(0|1)
run() {
  local t="$1" secs="$2" keep="$3"
  local work="$tree/$([ "$keep" = 1 ] && echo runs || echo smoke)/$t"
  if [ ! -x "$tree/fuzz_$t" ]; then
    # The editor's targets build only once src/editor is part of the tree.
    echo "fuzz: $t skipped: not built (its parser's sources are missing)"
    return 2
  fi
  rm -rf "$work" && mkdir -p "$work/new"
  local log="$work/fuzz.log"
  # A copy, so a rebuild during a long run cannot pull the program away.
  cp "$tree/fuzz_$t" "$work/fuzz_$t"
  "$work/fuzz_$t" "${limits[@]}" -max_total_time="$secs" -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/new" "$corpora/$t" >"$log" 2>&1
  local rc=$?
  if [ $rc -ne 0 ]; then
    echo "fuzz: $t FAILED (exit $rc); log $log" >&2
    grep -E 'ERROR:|SUMMARY:|Test unit written|==[0-9]+==' "$log" | head -n 20 >&2
    return 1
  fi
  if [ "$keep" = 1 ] && [ -n "$(ls -A "$work/new")" ]; then
    local before after
    before="$(ls "$corpora/$t" | wc -l)"
    # Edges only, not hit counts: the committed corpus stays small.
    "$work/fuzz_$t" "${limits[@]}" -merge=1 -use_counters=0 "$corpora/$t" "$work/new" >"$work/merge.log" 2>&1 || {
      echo "fuzz: $t: merging the new entries failed; log $work/merge.log" >&2
      return 1
    }
    after="$(ls "$corpora/$t" | wc -l)"
    echo "fuzz: $t: $((after - before)) new corpus entries kept in tests/fuzz/corpus/$t"
  fi
  echo "fuzz: $t ok, $secs s, $(summary "$log")"
}

case "${1:-}" in
  --list) targets ;;
  --smoke)
    secs="${2:-4}"
    build
    ok=0 bad=0 skipped=0
    for t in $(targets); do
      check_target "$t"
      run "$t" "$secs" 0
      case $? in 0) ok=$((ok + 1)) ;; 2) skipped=$((skipped + 1)) ;; *) bad=$((bad + 1)) ;; esac
    done
    echo "fuzz: $ok passed, $bad failed, $skipped not built"
    [ "$bad" = 0 ]
    ;;
  ""|-*) usage ;;
  *)
    [ $# -eq 2 ] && [[ "$2" =~ ^[0-9]+$ ]] || usage
    check_target "$1"
    build
    run "$1" "$2" 1
    [ $? = 0 ]
    ;;
esac
