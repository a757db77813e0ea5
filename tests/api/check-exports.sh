#!/bin/sh
# check-exports.sh <shared object> <version script> <public header>
# The dynamic symbols the object defines are exactly the global names of its
# version script (C++ ones by the function name before their parameter list),
# and every Pel* name among them is declared in the header.
set -eu
so=$1 map=$2 header=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

nm -D --defined-only -C -j "$so" | sed 's/(.*//; s/@.*//' | sort >"$tmp/exported"
sed -n 's/^ *\([A-Za-z_][A-Za-z0-9_]*\)\*\{0,1\};.*/\1/p' "$map" | sort >"$tmp/listed"

if ! diff -u "$tmp/listed" "$tmp/exported"; then
    echo "exports differ from $map (- listed only, + exported only)" >&2
    exit 1
fi
status=0
for name in $(grep '^Pel' "$tmp/exported"); do
    if ! grep -Eq "PelStatus[[:space:]]+$name\(" "$header"; then
        echo "$name is exported but not declared in $header" >&2
        status=1
    fi
done
exit $status
