#!/usr/bin/env bash
# quillory-secure.exe under Wine: a round trip with the pass phrase from the environment (the
# text byte for byte, the block in its text form), and without a console to ask on, a clear
# error and exit code 3 instead of a prompt nobody sees.
#   windows_tests.sh <quillory-secure.exe>
# Runs inside cmake/wine-ctest.sh; QUILLORY_WINE_DLL_DIRS names the folders of the DLLs.
set -uo pipefail
program=$1
run=$(cd "$(dirname "$0")/../../.." && pwd)/cmake/wine-run.sh
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

text=$'Gr\xc3\xbc\xc3\x9fe, the plan for Friday.\n'
block=$(printf '%s' "$text" | QS_PASS='s3same' "$run" "$program" encrypt --passphrase-env QS_PASS 2>/dev/null)
[ "${block#QUILLORY-ENC-V1:}" != "$block" ] || fail "encrypt wrote no block: ${block:0:60}"
back=$(printf '%s' "$block" | QS_PASS='s3same' "$run" "$program" decrypt --passphrase-env QS_PASS 2>/dev/null; echo x)
[ "${back%x}" = "$text" ] || fail "decrypt gave another text: ${back%x}"
printf '%s' "$block" | QS_PASS='wrong' "$run" "$program" decrypt --passphrase-env QS_PASS >/dev/null 2>&1
[ $? -ne 0 ] || fail "a wrong pass phrase decrypted"

message=$("$run" "$program" decrypt </dev/null 2>&1 >/dev/null)
code=$?
[ "$code" -eq 3 ] || fail "without a console the exit code is $code, not 3"
case $message in
*"No terminal to ask for the passphrase"*) ;;
*) fail "without a console: $message" ;;
esac

[ "$failures" -eq 0 ] && echo "PASS: round trip, wrong pass phrase, no console"
exit $((failures > 0))
