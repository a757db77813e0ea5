#!/usr/bin/env bash
# with-token-module.sh <module> <command> [arguments...]
# Runs the command where the library looks for the token vendor's Cryptoki
# module (/usr/local/lib/pkcs11/libidprimepkcs11.so) and finds <module>
# there instead. The change lives in a private mount namespace of the
# command alone: nothing is written under /usr and nothing outside sees it.
# The rest of /usr/local/lib stays reachable through links. Exits 77 when
# this system grants no private mount namespace (the caller skips), else
# with the command's status.
set -euo pipefail

if [ "${PELMORA_TOKEN_NS:-}" != 1 ]; then
  flags=(--mount --propagation private)
  [ "$(id -u)" = 0 ] || flags+=(--user --map-root-user)
  unshare "${flags[@]}" true 2>/dev/null || exit 77
  PELMORA_TOKEN_NS=1 exec unshare "${flags[@]}" "$0" "$@"
fi
unset PELMORA_TOKEN_NS

module=${1:?usage: with-token-module.sh <module> <command> [arguments...]}
shift
lib=/usr/local/lib
kept=$(mktemp -d)
mount --bind "$lib" "$kept"
mount -t tmpfs -o mode=0755 pelmora-token "$lib"
for entry in "$kept"/* "$kept"/.[!.]*; do
  [ -e "$entry" ] || [ -L "$entry" ] || continue
  [ "$(basename "$entry")" = pkcs11 ] || ln -s "$entry" "$lib/"
done
mkdir "$lib/pkcs11"
ln -s "$module" "$lib/pkcs11/libidprimepkcs11.so"

status=0
"$@" || status=$?
umount "$lib"
umount "$kept"
rmdir "$kept"
exit "$status"
