#!/bin/sh
# host-build.sh <build dir> <host.c> [extra compiler flags]
# Installs the library into a scratch prefix, builds the host with
# `cc -std=c99` from pkg-config's flags alone and runs it; also compiles the
# header as C++.
set -eu
build=$1 host=$2 extra=${3:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/prefix" --component pelmora >/dev/null
pc=$(find "$tmp/prefix" -name pelmora.pc)
export PKG_CONFIG_PATH=$(dirname "$pc")
# The installed file is relocated by hand: it names the configured prefix.
sed -i "s|^prefix=.*|prefix=$tmp/prefix|" "$pc"

flags=$(pkg-config --cflags --libs pelmora)
# shellcheck disable=SC2086
cc -std=c99 -pedantic -Wall -Wextra -Werror $extra "$host" $flags -o "$tmp/host"
printf '#include <pelmora.h>\nint main() { return PelFreeBuffer(nullptr) == PEL_OK ? 0 : 1; }\n' >"$tmp/host.cpp"
# shellcheck disable=SC2086
c++ -std=c++17 -pedantic -Wall -Wextra -Werror $extra "$tmp/host.cpp" $flags -o "$tmp/host-cpp"

libdir=$(pkg-config --variable=libdir pelmora)
LD_LIBRARY_PATH=$libdir "$tmp/host"
LD_LIBRARY_PATH=$libdir "$tmp/host-cpp"
