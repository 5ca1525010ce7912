#!/usr/bin/env bash
# check-product-set.sh <ninja> <build-dir>: the "product" target that the main
# job builds (scripts/run.sh) holds every file the install step copies or runs,
# and no test program, test helper or benchmark.
set -euo pipefail
ninja=$1 dir=$2
commands=$("$ninja" -C "$dir" -t commands product)
status=0
if grep -E '/(tests|bench)/' <<<"$commands" >/dev/null; then
  echo "the product target builds test or benchmark sources:"
  grep -E '/(tests|bench)/' <<<"$commands" | head -20
  status=1
fi
for out in "data/Brevado.so" "data/morvane-render" "make_console_data" \
           "data/Morvane Engine.bundle/Contents/x86_64-linux/Morvane Engine.so" \
           "enginehost/morvane-register" "sondrix MD.vst3/Contents/x86_64-linux/sondrix MD.so"; do
  if ! grep -F -- "$out" <<<"$commands" >/dev/null; then
    echo "the product target does not build $out"
    status=1
  fi
done
echo "product target: $(wc -l <<<"$commands") build steps"
exit $status
