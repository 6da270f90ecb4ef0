#!/usr/bin/env bash
# Installs what is missing, builds every deliverable and starts the workbench from the build's
# runtime folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh build -DTAVRIN_BUILD_TESTS=OFF -DTAVRIN_BUILD_BENCHMARKS=OFF
runtime="$root/build/runtime"
if [[ -x "$runtime/Tavrin_IOS" ]]; then
    exec "$runtime/Tavrin_IOS" "$@"
fi
echo "The build holds no GUI program; the runtime folder $runtime holds:"
find "$runtime" -type f | sed "s|^$runtime/|  |" | sort
