#!/usr/bin/env bash
# Fails when a parameterised test prints its parameter as raw bytes ("GetParam() = 48-byte object <…>"):
# such names are unreadable and differ between compilers. Give the table a PrintTo or a name generator.
# Usage: scripts/check-test-names.sh BUILD_TESTS_FOLDER
set -uo pipefail
status=0
while IFS= read -r -d '' program; do
  bad=$("$program" --gtest_list_tests 2>/dev/null | awk '/^[^ ]/ { suite = $1 } /GetParam\(\) = [0-9]+-byte object/ { print suite }' | sort -u)
  if [ -n "$bad" ]; then
    echo "$program: parameters printed as raw bytes in: $bad" >&2
    status=1
  fi
done < <(find "$1" -type f -name '*_tests' -perm -u+x -print0)
exit $status
