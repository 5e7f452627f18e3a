#!/usr/bin/env bash
# test_summary_test.sh SUMMARY RESULTS: the summary of a JUnit file with a passed, a failed and two
# skipped tests (one with GoogleTest's reason, escaped as XML escapes it), and of a configuration that
# wrote none, is exactly what test.sh should end with.
set -euo pipefail
summary=$1 results=$2
expected='== summary of the tests
native: 1 passed, 1 failed, 2 skipped
broken: no tests ran
all: 1 passed, 1 failed, 2 skipped
failed:
  native: Cli.Refuses<Bad>Input
skipped, and why:
  native: Cli.AsAnotherUser: running as root, whom the file'\''s permissions do not stop
  native: Cli.Disabled: no reason given'
actual=$(bash "$summary" "native=$results" "broken=$results.missing")
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
