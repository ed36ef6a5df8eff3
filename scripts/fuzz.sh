#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (the fuzz preset, in build-fuzz/) and runs every
# target at once, one process each, for SECONDS (default 60), seeded from the tests' fixtures.
#
#   bash scripts/fuzz.sh [SECONDS]
#
# Prints one line per target (runs, speed, coverage, corpus, result) and exits non-zero when any
# target crashed, hung, leaked or ran out of memory. Reproducers land in build-fuzz/crashes/<target>/;
# the corpus each target grows is kept in build-fuzz/corpus/<target>/ for the next run.
# QV_FUZZ_BUILD_JOBS sets the build's parallelism (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS]" >&2
  exit 2
fi

bash scripts/setup.sh
cmake --preset fuzz >/dev/null

targets=()
for source in fuzz/*_fuzzer.cpp; do
  name=$(basename "$source" _fuzzer.cpp)
  targets+=("$name")
done
cmake --build --preset fuzz -j "${QV_FUZZ_BUILD_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

out=build-fuzz
rm -rf "$out/fuzz-logs"
mkdir -p "$out/fuzz-logs"
python3 fuzz/make_seeds.py . "$out/corpus"

dictionary_for() {
  case "$1" in
    html_text | html_document) echo fuzz/dicts/html.dict ;;
    oauth2) echo fuzz/dicts/json.dict ;;
    *) echo "fuzz/dicts/$1.dict" ;;
  esac
}

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

touch "$out/fuzz-logs/.started"
echo "Fuzzing ${#targets[@]} targets for ${seconds} s each (load average $(cut -d' ' -f1-3 /proc/loadavg))"
pids=()
for name in "${targets[@]}"; do
  mkdir -p "$out/corpus/$name" "$out/crashes/$name"
  rm -rf "$out/tmp/$name"
  mkdir -p "$out/tmp/$name"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -detect_leaks=1
        -print_final_stats=1 -artifact_prefix="$out/crashes/$name/")
  dictionary=$(dictionary_for "$name")
  [ -f "$dictionary" ] && args+=(-dict="$dictionary")
  # The outer time limit only ends a target that libFuzzer itself failed to stop.
  TMPDIR="$PWD/$out/tmp/$name" timeout --kill-after=30 $((seconds + 300)) \
    "$out/bin/fuzz_$name" "${args[@]}" "$out/corpus/$name" >"$out/fuzz-logs/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  log="$out/fuzz-logs/$name.log"
  status=0
  wait "${pids[$i]}" || status=$?
  result=ok
  if grep -q "ERROR: libFuzzer: timeout" "$log"; then
    result="hang"
  elif grep -q "ERROR: LeakSanitizer" "$log"; then
    result="leak"
  elif grep -q "ERROR: libFuzzer: out-of-memory" "$log"; then
    result="out of memory"
  elif grep -qE "ERROR: (AddressSanitizer|libFuzzer)|runtime error:" "$log"; then
    result="crash"
  elif [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    result="did not stop"
  elif [ "$status" -ne 0 ]; then
    result="exit $status"
  fi
  stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -n 1; }
  done_line=$(grep -E "^#[0-9]+[[:space:]]+DONE" "$log" | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
  corpus_files=$(find "$out/corpus/$name" -type f | wc -l)
  corpus_kb=$(du -sk "$out/corpus/$name" | cut -f1)
  printf '%-16s %12s runs %8s/s  cov %-6s ft %-7s corpus %5s files %6s KiB  rss %5s MB  %s\n' \
    "$name" "$(stat number_of_executed_units)" "$(stat average_exec_per_sec)" "${cov:--}" \
    "${features:--}" "$corpus_files" "$corpus_kb" "$(stat peak_rss_mb)" "$result"
  if [ "$result" != ok ]; then
    failed=1
    # The report and the top of its stack, for a reader who has only this output (CI).
    sed -n -E '/ERROR: |runtime error:|Assertion .* failed/,$p' "$log" |
      grep -v -E "NEW_FUNC|fuzzer::|__sanitizer|libc\.so|nptl|raise\.c|abort\.c|assert\.c|libc_start|in _start|in main " |
      head -n 16 | cut -c1-240 | sed 's/^/    /' || true
    echo "    log: $log"
    echo "    reproducers: $(find "$out/crashes/$name" -type f -newer "$out/fuzz-logs/.started" | tr '\n' ' ')"
  fi
done
echo "Load average after fuzzing: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$failed"
