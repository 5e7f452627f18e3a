#!/usr/bin/env bash
# test_summary.sh CONFIG=RESULTS.xml ...: the end of ./test.sh. For each configuration, from the JUnit
# file that ctest wrote, how many tests passed, failed and were skipped; then every failed test by name
# and every skipped test with the reason it gave (GoogleTest's GTEST_SKIP message). A configuration
# without a results file (its configure step failed) is said to have run no tests.
set -euo pipefail

# One line per test: STATUS<TAB>NAME<TAB>REASON, where STATUS is passed, failed or skipped.
tests_of() {
  awk '
    function unescape(s) {
      gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
      gsub(/&amp;/, "\\&", s)
      return s
    }
    function attribute(line, key,    at, rest) {
      at = index(line, " " key "=\"")
      if (!at) return ""
      rest = substr(line, at + length(key) + 3)
      return substr(rest, 1, index(rest, "\"") - 1)
    }
    function emit() {
      if (name == "") return
      state = status == "run" ? "passed" : status == "notrun" ? "skipped" : "failed"
      printf "%s\t%s\t%s\n", state, unescape(name), unescape(reason)
      name = ""
    }
    /<testcase / { emit(); name = attribute($0, "name"); status = attribute($0, "status"); reason = ""; want = 0 }
    # GoogleTest prints "FILE:LINE: Skipped" and then the message on the next line.
    want && reason == "" { reason = $0; sub(/^[ \t]+/, "", reason); want = 0 }
    /: Skipped$/ { want = 1 }
    /<\/testcase>/ { emit() }
    END { emit() }
  ' "$1"
}

total_passed=0 total_failed=0 total_skipped=0
failed_lines=() skipped_lines=()
echo "== summary of the tests"
for pair in "$@"; do
  config=${pair%%=*} results=${pair#*=}
  if [ ! -s "$results" ]; then
    echo "$config: no tests ran"
    continue
  fi
  passed=0 failed=0 skipped=0
  while IFS=$'\t' read -r state name reason; do
    case $state in
      passed) passed=$((passed + 1)) ;;
      failed) failed=$((failed + 1)); failed_lines+=("  $config: $name") ;;
      skipped) skipped=$((skipped + 1)); skipped_lines+=("  $config: $name: ${reason:-no reason given}") ;;
    esac
  done < <(tests_of "$results")
  echo "$config: $passed passed, $failed failed, $skipped skipped"
  total_passed=$((total_passed + passed)) total_failed=$((total_failed + failed))
  total_skipped=$((total_skipped + skipped))
done
echo "all: $total_passed passed, $total_failed failed, $total_skipped skipped"
if ((${#failed_lines[@]})); then
  echo "failed:"
  printf '%s\n' "${failed_lines[@]}"
fi
if ((${#skipped_lines[@]})); then
  echo "skipped, and why:"
  printf '%s\n' "${skipped_lines[@]}"
fi
