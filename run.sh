#!/usr/bin/env bash
# Installs what is missing, builds in Release and runs the example host.
#
# With no arguments: makes (or reuses) a throw-away key and certificate in a
# PKCS#12 file, signs the bundled sample as a visible PAdES-BES signature
# with a text and an image, lists the signatures of the result and says
# where it is. With arguments: runs the host with them
# (./run.sh info some.pdf, ./run.sh sign --help, ...).
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DPELMORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target pelmora-example-host
host="$BUILD_DIR/examples/pelmora-example-host"

if [ $# -gt 0 ]; then
  exec "$host" "$@"
fi

work="$BUILD_DIR/example"
mkdir -p "$work"
chmod 700 "$work"
if [ ! -s "$work/signer.p12" ] || [ ! -s "$work/password" ]; then
  # A throw-away signer: its password lives in a file only this user reads,
  # and reaches the host through that file, never the command line.
  (umask 077 && openssl rand -hex 16 > "$work/password")
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/signer.key" -out "$work/signer.pem" -days 365 \
    -subj "/C=CZ/O=Pelmora Example/CN=Pelmora Example Signer" \
    -addext "keyUsage=critical,digitalSignature,nonRepudiation" 2>/dev/null
  openssl pkcs12 -export -inkey "$work/signer.key" -in "$work/signer.pem" -name "Pelmora Example Signer" \
    -passout "file:$work/password" -out "$work/signer.p12"
  rm -f "$work/signer.key"
fi

"$host" sign --in examples/samples/three-pages.pdf --out "$work/three-pages-signed.pdf" \
  --p12 "$work/signer.p12" --password-file "$work/password" \
  --visible --page -1 --text "Signed with Pelmora" --image examples/samples/seal.png \
  --reason "Example" --location "Praha"
"$host" info "$work/three-pages-signed.pdf"
echo "The signed file: $(cd "$work" && pwd)/three-pages-signed.pdf"
