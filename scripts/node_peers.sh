#!/usr/bin/env bash
# Installs the npm packages some tests run as independent peers (tests/interop/*/package.json),
# at the versions their lock files pin. Idempotent: a folder whose packages match its lock file
# is left as it is.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if ! command -v npm >/dev/null; then
    as_root=()
    if [[ $(id -u) -ne 0 ]]; then as_root=(sudo); fi
    "${as_root[@]}" apt-get install -y -q --no-install-recommends nodejs npm </dev/null
fi
for lock in "$root"/tests/interop/*/package-lock.json; do
    folder="$(dirname "$lock")"
    # The lock a folder was last installed from is kept beside its packages.
    if cmp -s "$lock" "$folder/node_modules/.installed-lock.json" 2>/dev/null; then
        continue
    fi
    echo "node peers: installing $(basename "$folder")"
    # Only the packages' JavaScript is used: no install scripts (native add-ons) run.
    npm ci --prefix "$folder" --ignore-scripts --no-audit --no-fund --loglevel=error
    cp "$lock" "$folder/node_modules/.installed-lock.json"
done
