#!/usr/bin/env bash
# example-host.sh <host> <fixture root> <source dir>
# The example host signs the fixture PDFs with the fixture PKI's PKCS#12
# file in each signature kind; pdfsig, qpdf and the host's own listing judge
# the results. Refusals exit non-zero with the library's message.
set -euo pipefail
host=$1 fixtures=$2 source=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

p12=$fixtures/pki/signer-rsa.p12
cp "$fixtures/pki/p12-password.txt" "$tmp/pw"

for input in "$fixtures/pdfs/three-pages.pdf" "$fixtures/pdf-kinds/incremental-stream.pdf"; do
  for kind in bes basic; do
    for look in "" "--visible --text Signed --image $source/examples/samples/seal.png --page -1"; do
      out="$tmp/out.pdf"
      # shellcheck disable=SC2086
      "$host" sign --in "$input" --out "$out" --p12 "$p12" --password-file "$tmp/pw" --type $kind $look \
        >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "sign $kind $look $input"; }
      qpdf --check "$out" >/dev/null || fail "qpdf --check $kind $look"
      pdfsig "$out" >"$tmp/sig" 2>&1 || true
      grep -q "Signature is Valid" "$tmp/sig" || { cat "$tmp/sig"; fail "pdfsig $kind $look"; }
      grep -q "Total document signed" "$tmp/sig" || fail "not totally signed: $kind $look"
      "$host" info "$out" | grep -q "#1 PAdES-$( [ $kind = bes ] && echo BES || echo Basic ), signer: Pelmora Test Signer RSA" \
        || fail "info $kind"
    done
  done
done

# The password through a descriptor.
"$host" sign --in "$fixtures/pdfs/one-page.pdf" --out "$tmp/fd.pdf" --p12 "$p12" --password-fd 3 3<"$tmp/pw" \
  >/dev/null || fail "password from a descriptor"

# Refusals: a password on the command line, a wrong password, a missing file.
if "$host" sign --in "$fixtures/pdfs/one-page.pdf" --out "$tmp/x.pdf" --p12 "$p12" --password secret 2>"$tmp/err"; then
  fail "a command-line password was taken"
fi
grep -q "never taken from the command line" "$tmp/err" || fail "no reason for the refused password"
echo wrong >"$tmp/wrong"
if "$host" sign --in "$fixtures/pdfs/one-page.pdf" --out "$tmp/x.pdf" --p12 "$p12" --password-file "$tmp/wrong" \
  2>"$tmp/err"; then
  fail "a wrong password signed"
fi
grep -q "QORCrypt2:" "$tmp/err" || { cat "$tmp/err"; fail "no library message for a wrong password"; }
[ ! -e "$tmp/x.pdf" ] || fail "output written on failure"
if "$host" timestamp --in "$tmp/fd.pdf" --out "$tmp/x.pdf" --tsa http://127.0.0.1:1/ 2>"$tmp/err"; then
  fail "a time-stamp without an authority"
fi
grep -q "QORTsp2:" "$tmp/err" || { cat "$tmp/err"; fail "no library message for the authority"; }
for command in sign timestamp info; do
  "$host" $command --help | grep -q "usage: pelmora-example-host $command" || fail "$command --help"
done
echo OK
