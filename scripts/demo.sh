#!/usr/bin/env bash
# Installs what is needed, builds, and runs plumcore on the example project.
# The project is copied to build/demo/telep so the results do not land in
# the source tree.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
demo=build/demo/telep
rm -rf "$demo"
mkdir -p "$demo"
cp examples/telep/* "$demo"/
echo
echo "== plumcore $demo/telep.inp NO2 oras =="
set +e
build/bin/plumcore "$demo/telep.inp" NO2 oras
code=$?
set -e
echo
echo "plumcore exit code: $code"
echo "Result files in $(pwd)/$demo:"
ls -l "$demo"
exit "$code"
