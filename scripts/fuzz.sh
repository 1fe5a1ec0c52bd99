#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (the fuzz preset) and runs each one for SECONDS
# (default 600), then prints per target: executions, libFuzzer's final edge coverage and features
# (cov/ft), the line coverage of the project sources it aims at (its corpus replayed on a coverage build),
# and its findings. Exits non-zero when any target found something; reproducers are kept.
#
# Usage: scripts/fuzz.sh [SECONDS] [--no-line-coverage] [TARGET...]   (no TARGET: every one)
# Corpora grow in build-fuzz/fuzz/corpus/<target> (seeded from fuzz/corpus/<target>); findings go to
# build-fuzz/fuzz/findings/<target>/. Rerun one: build-fuzz/fuzz/<target> <reproducer>.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
line_coverage=1
only=()
for argument in "$@"; do
    case $argument in
        --no-line-coverage) line_coverage=0 ;;
        fuzz_*) only+=("$argument") ;;
        ''|*[!0-9]*) echo "usage: $0 [SECONDS] [--no-line-coverage] [TARGET...]" >&2; exit 2 ;;
        *) seconds=$argument ;;
    esac
done

bash scripts/setup-deps.sh --with-fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
if [ "$line_coverage" = 1 ]; then
    cmake --preset fuzz-coverage >/dev/null
    cmake --build --preset fuzz-coverage >/dev/null
fi

manifest=build-fuzz/fuzz/targets.tsv
out=build-fuzz/fuzz
# The number helpers read the system locale only as a default; the targets set their own.
export LC_ALL=C.UTF-8
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

summary=()
failed=0
while IFS=$'\t' read -r name binary seeds covers flags; do
    [ -n "$name" ] || continue
    if [ ${#only[@]} -gt 0 ] && [[ " ${only[*]} " != *" $name "* ]]; then
        continue
    fi
    corpus="$out/corpus/$name"
    findings="$out/findings/$name"
    log="$out/$name.log"
    mkdir -p "$corpus" "$findings"
    echo "fuzz: $name for ${seconds} s (log: $log)" >&2
    status=0
    read -r -a extra <<<"${flags//,/ }"
    # -timeout: an input that runs for 10 s is a finding (a hang), not a run that never ends; libFuzzer
    # looks at -max_total_time only between inputs.
    "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/" "${extra[@]}" \
        "$corpus" "$seeds" >"$log" 2>&1 || status=$?

    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$( (grep -o 'cov: [0-9]*' "$log" || true) | tail -1 | cut -d' ' -f2)
    ft=$( (grep -o 'ft: [0-9]*' "$log" || true) | tail -1 | cut -d' ' -f2)
    units=$(find "$corpus" -type f | wc -l)
    line="$name: ${executions:-?} executions (${rate:-?}/s), cov ${cov:-?}, ft ${ft:-?}, corpus $units inputs"

    if [ "$line_coverage" = 1 ] && [ -n "$covers" ]; then
        coverage_binary=build-fuzz-coverage/fuzz/$name
        profile="$out/$name.profraw"
        rm -f "$profile"
        LLVM_PROFILE_FILE="$profile" "$coverage_binary" -runs=0 "$corpus" "$seeds" >/dev/null 2>&1 || true
        if [ -s "$profile" ]; then
            llvm-profdata-14 merge -sparse "$profile" -o "$out/$name.profdata"
            IFS=, read -r -a sources <<<"$covers"
            # The TOTAL row of llvm-cov's report: regions, functions, lines (count, missed, percent) ...
            lines=$(llvm-cov-14 report "$coverage_binary" -instr-profile="$out/$name.profdata" "${sources[@]}" |
                awk '/^TOTAL/ {print $8 - $9 " of " $8 " lines (" $10 ")"}')
            line="$line; line coverage of ${covers//,/, }: ${lines:-?}"
        fi
    fi

    if [ "$status" -ne 0 ]; then
        failed=1
        what=$(grep -m1 -E '^INVARIANT:|^==[0-9]+==ERROR:|runtime error:|^SUMMARY:' "$log" || true)
        reproducer=$( (grep -o "Test unit written to .*" "$log" || true) | tail -1 | sed 's/Test unit written to //')
        line="$line; FINDING: ${what:-exit status $status} (reproducer: ${reproducer:-none}, log: $log)"
        grep -A1 '^INVARIANT:' "$log" >&2 || true
    else
        line="$line; no findings"
    fi
    summary+=("$line")
done <"$manifest"

echo
printf '%s\n' "${summary[@]}"
exit "$failed"
