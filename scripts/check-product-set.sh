#!/usr/bin/env bash
# check-product-set.sh <ninja> <build-dir> <source-dir>: the "product" target
# that the main job builds (scripts/run.sh) holds every file the install step
# copies or runs, and no test program, test helper or benchmark.
set -euo pipefail
ninja=$1 dir=$2 src=$3
status=0
# Every file the target is made from, sources (absolute) and objects (in the
# build folder) alike.
outside=$("$ninja" -C "$dir" -t inputs product |
  grep -E -e '^(tests|bench)/' -e "^$src/(tests|bench)/" || true)
if [ -n "$outside" ]; then
  echo "the product target builds test or benchmark files:"
  head -20 <<<"$outside"
  status=1
fi
commands=$("$ninja" -C "$dir" -t commands product)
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
