#!/usr/bin/env bash
# example-host.sh <host> <fixture root> <source dir> [p12|token]
# The example host signs the fixture PDFs in each signature kind, with the
# fixture PKI's PKCS#12 file (p12, the default) or with the same signer's key
# on a copy of the SoftHSM2 token "api" (token); pdfsig, qpdf and the host's
# own listing judge the results. Refusals exit non-zero with a message and
# leave no output. The token case exits 77 (skipped) where no private mount
# namespace can put the module where the library looks for it.
set -euo pipefail
host=$1 fixtures=$2 source=$3 mode=${4:-p12}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Signs with the given source of the key, then has pdfsig, qpdf and the
# host's listing judge the file.
sign_and_check() {
  local input=$1 kind=$2 look=$3 out="$tmp/out.pdf"
  shift 3
  rm -f "$out"
  # shellcheck disable=SC2086
  "$@" sign --in "$input" --out "$out" --type $kind $look >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "sign $kind $look $input"; }
  qpdf --check "$out" >/dev/null || fail "qpdf --check $kind $look"
  pdfsig "$out" >"$tmp/sig" 2>&1 || true
  grep -q "Signature is Valid" "$tmp/sig" || { cat "$tmp/sig"; fail "pdfsig $kind $look"; }
  grep -q "Total document signed" "$tmp/sig" || fail "not totally signed: $kind $look"
  "$host" info "$out" | grep -q "#1 PAdES-$( [ "$kind" = bes ] && echo BES || echo Basic ), signer: Pelmora Test Signer RSA" \
    || fail "info $kind"
}

look_visible="--visible --text Signed --image $source/examples/samples/seal.png --page -1"

if [ "$mode" = token ]; then
  # The library looks for the vendor's module in fixed directories: the
  # wrapper shows it SoftHSM2 there, in a mount namespace of the host alone.
  module=/usr/lib/softhsm/libsofthsm2.so
  wrap=$source/tests/api/with-token-module.sh
  probe=0
  "$wrap" "$module" true || probe=$?
  if [ "$probe" = 77 ]; then
    echo "SKIP: no private mount namespace to show the library its token module"
    exit 77
  fi
  [ "$probe" = 0 ] || fail "the module wrapper"
  engines=$(openssl version -e | sed -n 's/^ENGINESDIR: "\(.*\)"$/\1/p')
  mkdir "$tmp/engines"
  ln -s "$engines/pkcs11.so" "$tmp/engines/engine_pkcs11.so"
  cp -r "$fixtures/api/tokens" "$tmp/tokens"
  printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' "$tmp" >"$tmp/softhsm2.conf"
  export SOFTHSM2_CONF=$tmp/softhsm2.conf
  # A PIN that no other text of a run contains, so that a leak shows.
  pin="Pel-$RANDOM$RANDOM-pin"
  pkcs11-tool --module "$module" --token-label api --login --pin 1234 --change-pin --new-pin "$pin" >/dev/null 2>&1 \
    || fail "changing the copy's PIN"
  printf '%s\n' "$pin" >"$tmp/pin"
  # shellcheck disable=SC2317 # called through sign_and_check
  token_host() {
    "$wrap" "$module" "$host" "$1" --token --engine-dir "$tmp/engines" --password-file "$tmp/pin" "${@:2}"
  }
  for kind in bes basic; do
    for look in "" "$look_visible"; do
      sign_and_check "$fixtures/pdfs/three-pages.pdf" $kind "$look" token_host
    done
  done

  # A wrong PIN: the library's message, no output, and the token still
  # takes the right PIN afterwards, here through a descriptor with the
  # library's log on; neither PIN shows in anything the host writes.
  echo "wrong-$pin" >"$tmp/wrong"
  one=$fixtures/pdfs/one-page.pdf
  if "$wrap" "$module" "$host" --log sign --in "$one" --out "$tmp/x.pdf" --token --engine-dir "$tmp/engines" \
    --password-file "$tmp/wrong" >"$tmp/out" 2>"$tmp/err"; then
    fail "a wrong PIN signed"
  fi
  grep -q "signing failed (0x[0-9A-F]*): QORCrypt2:" "$tmp/err" || { cat "$tmp/err"; fail "no library message for a wrong PIN"; }
  if [ -e "$tmp/x.pdf" ] || [ -e "$tmp/x.pdf.part" ]; then fail "output written on a wrong PIN"; fi
  "$wrap" "$module" "$host" --log sign --in "$one" --out "$tmp/fd.pdf" --token --engine-dir "$tmp/engines" \
    --password-fd 3 3<"$tmp/pin" >>"$tmp/out" 2>>"$tmp/err" || { cat "$tmp/err"; fail "PIN from a descriptor"; }
  pdfsig "$tmp/fd.pdf" 2>&1 | grep -q "Signature is Valid" || fail "pdfsig of the descriptor's signature"
  ! grep -qF -e "$pin" "$tmp/out" "$tmp/err" || fail "the PIN shows in the host's output or log"

  # Refusals with a reason: no engine directory, no module where the
  # library looks, a PIN on the command line.
  if "$host" sign --in "$one" --out "$tmp/x.pdf" --token --password-file "$tmp/pin" 2>"$tmp/err"; then
    fail "a token signature without an engine"
  fi
  grep -q -- "--token needs --engine-dir" "$tmp/err" || { cat "$tmp/err"; fail "no reason for the missing engine"; }
  if "$wrap" /nonexistent/module.so "$host" sign --in "$one" --out "$tmp/x.pdf" --token --engine-dir "$tmp/engines" \
    --password-file "$tmp/pin" 2>"$tmp/err"; then
    fail "a token signature without a module"
  fi
  grep -q "starting the token module failed (0x80090011): no libidprimepkcs11.so" "$tmp/err" \
    || { cat "$tmp/err"; fail "no reason for the missing module"; }
  [ ! -e "$tmp/x.pdf" ] || fail "output written on failure"
  echo OK
  exit 0
fi

p12=$fixtures/pki/signer-rsa.p12
cp "$fixtures/pki/p12-password.txt" "$tmp/pw"

# shellcheck disable=SC2317 # called through sign_and_check
p12_host() { "$host" "$1" --p12 "$p12" --password-file "$tmp/pw" "${@:2}"; }
for input in "$fixtures/pdfs/three-pages.pdf" "$fixtures/pdf-kinds/incremental-stream.pdf"; do
  for kind in bes basic; do
    for look in "" "$look_visible"; do
      sign_and_check "$input" $kind "$look" p12_host
    done
  done
done

# A time-stamping authority that sends its chain, twelve more certificates,
# with every token (about 16 KB): the signature time-stamp fits and pdfsig
# validates the signature; the document time-stamp fits as well.
mkdir "$tmp/tsa"
python3 "$source/tests/tsp2/tsa_server.py" --fixtures "$fixtures/tsa" --port-file "$tmp/tsa/port" \
  --work "$tmp/tsa" --log "$tmp/tsa/requests.log" &
tsa_pid=$!
trap 'kill "$tsa_pid" 2>/dev/null || true; wait "$tsa_pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT
# Its port file appears once it listens; how long that takes depends on the
# machine's load alone, so the wait ends on the file or on the server's exit.
for _ in $(seq 1 2400); do
  [ -s "$tmp/tsa/port" ] && break
  kill -0 "$tsa_pid" 2>/dev/null || fail "the test authority exited before it listened"
  sleep 0.1
done
[ -s "$tmp/tsa/port" ] || fail "the test authority did not publish its port"
chain_tsa=http://127.0.0.1:$(cat "$tmp/tsa/port")/chain
for kind in bes basic; do
  sign_and_check "$fixtures/pdfs/three-pages.pdf" $kind "--tsa $chain_tsa" p12_host
done
p12_host sign --in "$fixtures/pdfs/one-page.pdf" --out "$tmp/docts.pdf" --type doc-ts --tsa "$chain_tsa" \
  >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "document time-stamp with a long chain"; }
qpdf --check "$tmp/docts.pdf" >/dev/null || fail "qpdf --check of the document time-stamp"
grep -q "ETSI.RFC3161" "$tmp/docts.pdf" || fail "no document time-stamp written"

# A process that signs one document pays one request for its time-stamp:
# nothing is asked of the authority to learn the size of its tokens.
posts() { cat "$tmp/tsa/requests.log" 2>/dev/null | grep -c '^POST' || true; }
plain_tsa=http://127.0.0.1:$(cat "$tmp/tsa/port")/tsa
for type in bes basic doc-ts; do
  before=$(posts)
  p12_host sign --in "$fixtures/pdfs/one-page.pdf" --out "$tmp/one.pdf" --type $type --tsa "$plain_tsa" \
    >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "sign --type $type --tsa"; }
  [ $(($(posts) - before)) = 1 ] || fail "sign --type $type --tsa asked the authority $(($(posts) - before)) times"
done

# The output goes through a new file beside it, made by mkstemp and renamed
# over it: a link planted under the name of a fixed temporary and a user's
# own file of that name stay as they were, the output gets the mode of a
# new file, and nothing else is left behind.
out=$tmp/outdir
mkdir "$out"
echo precious >"$tmp/victim"
ln -s "$tmp/victim" "$out/planted.pdf.part"
echo mine >"$out/mine.pdf.part"
for name in planted mine; do
  (umask 027 && p12_host sign --in "$fixtures/pdfs/one-page.pdf" --out "$out/$name.pdf") >"$tmp/log" 2>&1 \
    || { cat "$tmp/log"; fail "signing beside $name.pdf.part"; }
  [ -f "$out/$name.pdf" ] && [ ! -L "$out/$name.pdf" ] || fail "$name.pdf is not a plain file"
  pdfsig "$out/$name.pdf" 2>&1 | grep -q "Signature is Valid" || fail "pdfsig of $name.pdf"
  [ "$(stat -c %a "$out/$name.pdf")" = 640 ] || fail "mode of $name.pdf: $(stat -c %a "$out/$name.pdf")"
done
[ "$(readlink "$out/planted.pdf.part")" = "$tmp/victim" ] || fail "the planted link was changed"
[ "$(cat "$tmp/victim")" = precious ] || fail "written through the planted link"
[ "$(cat "$out/mine.pdf.part")" = mine ] || fail "the user's own file was changed"
left=$(cd "$out" && ls -A | tr '\n' ' ')
[ "$left" = "mine.pdf mine.pdf.part planted.pdf planted.pdf.part " ] || fail "left in the directory: $left"
# An output that cannot be written: a message, and no file made.
if p12_host sign --in "$fixtures/pdfs/one-page.pdf" --out "$tmp/none/x.pdf" 2>"$tmp/err"; then
  fail "signed into a directory that does not exist"
fi
grep -q "cannot write $tmp/none/x.pdf" "$tmp/err" || { cat "$tmp/err"; fail "no reason for the unwritable output"; }
[ ! -e "$tmp/none" ] || fail "the missing directory was made"

# An existing output keeps its owner's choices: a private signed document
# stays private whatever the umask, and (where the host may set it, as root)
# keeps its owner and group.
echo before >"$out/private.pdf"
chmod 600 "$out/private.pdf"
if [ "$(id -u)" = 0 ]; then chown 12345:23456 "$out/private.pdf"; fi
(umask 022 && p12_host sign --in "$fixtures/pdfs/one-page.pdf" --out "$out/private.pdf") >"$tmp/log" 2>&1 \
  || { cat "$tmp/log"; fail "signing over a private output"; }
pdfsig "$out/private.pdf" 2>&1 | grep -q "Signature is Valid" || fail "pdfsig of the replaced output"
[ "$(stat -c %a "$out/private.pdf")" = 600 ] || fail "mode of the replaced output: $(stat -c %a "$out/private.pdf")"
if [ "$(id -u)" = 0 ]; then
  [ "$(stat -c %u:%g "$out/private.pdf")" = 12345:23456 ] || fail "owner of the replaced output: $(stat -c %u:%g "$out/private.pdf")"
fi
# A replaced output whose group the host may not keep (it runs as another
# user, not in that group) goes to the host's group, which gets none of the
# old group's bits, and the old group's members, now others, get no more
# than they had; a group the host is in keeps its bits. Root runs the
# host as nobody in a directory it may write (the host's user could never
# read the old file through its group).
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  shared=$tmp/shared
  chmod 711 "$tmp"
  mkdir "$shared"
  chmod 777 "$shared"
  cp "$fixtures/pdfs/one-page.pdf" "$shared/in.pdf"
  cp "$p12" "$shared/signer.p12"
  cp "$tmp/pw" "$shared/pw"
  chmod 644 "$shared/in.pdf" "$shared/signer.p12" "$shared/pw"
  for row in "--clear-groups 664 604 65534:65534" "--groups=23456 664 664 65534:23456" \
    "--clear-groups 604 600 65534:65534"; do
    read -r groups old mode owner <<<"$row"
    echo before >"$shared/out.pdf"
    chown 12345:23456 "$shared/out.pdf"
    chmod "$old" "$shared/out.pdf"
    setpriv --reuid=65534 --regid=65534 "$groups" "$host" sign --in "$shared/in.pdf" --out "$shared/out.pdf" \
      --p12 "$shared/signer.p12" --password-file "$shared/pw" >"$tmp/log" 2>&1 \
      || { cat "$tmp/log"; fail "signing as nobody ($groups)"; }
    pdfsig "$shared/out.pdf" 2>&1 | grep -q "Signature is Valid" || fail "pdfsig of the output signed as nobody"
    got="$(stat -c '%a %u:%g' "$shared/out.pdf")"
    [ "$got" = "$mode $owner" ] || fail "signed as nobody ($groups): mode and owner $got, not $mode $owner"
  done
  left=$(cd "$shared" && ls -A | tr '\n' ' ')
  [ "$left" = "in.pdf out.pdf pw signer.p12 " ] || fail "left beside the output signed as nobody: $left"
fi

# An output that is neither a regular file nor a link (a FIFO, a device, a
# socket, a directory) is refused with a message and a non-zero exit before
# anything is asked or written: the node stays as it was and nothing
# appears beside it. A link (to a FIFO here) is replaced by the signed
# file, its target untouched, and a regular file is replaced. The device is
# a null device made here (as root), never the system's /dev/null.
nodes=$tmp/nodes
mkdir "$nodes"
mkfifo "$nodes/fifo"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$nodes/socket"
mkdir "$nodes/dir"
ln -s "$nodes/fifo" "$nodes/link"
echo before >"$nodes/file"
names="fifo socket dir"
if [ "$(id -u)" = 0 ]; then
  mknod "$nodes/null" c 1 3
  names="$names null"
fi
for name in $names; do
  case $name in
    fifo) kind="a FIFO" ;;
    socket) kind="a socket" ;;
    dir) kind="a directory" ;;
    null) kind="a character device" ;;
  esac
  type=$(stat -c %F "$nodes/$name")
  listing=$(ls -A "$nodes" | tr '\n' ' ')
  for command in sign timestamp; do
    if [ "$command" = sign ]; then
      run() { p12_host sign --in "$fixtures/pdfs/one-page.pdf" --out "$nodes/$name"; }
    else
      run() { "$host" timestamp --in "$fixtures/pdfs/one-page.pdf" --out "$nodes/$name" --tsa "$plain_tsa"; }
    fi
    if run >"$tmp/log" 2>"$tmp/err"; then fail "$command wrote over $kind"; fi
    grep -qF "refusing to write $nodes/$name: it is $kind, not a regular file" "$tmp/err" \
      || { cat "$tmp/err"; fail "no reason for refusing $kind ($command)"; }
    [ "$(stat -c %F "$nodes/$name")" = "$type" ] || fail "$kind became $(stat -c %F "$nodes/$name") ($command)"
    [ "$(ls -A "$nodes" | tr '\n' ' ')" = "$listing" ] || fail "left beside $kind ($command): $(ls -A "$nodes")"
  done
done
for name in link file; do
  p12_host sign --in "$fixtures/pdfs/one-page.pdf" --out "$nodes/$name" >"$tmp/log" 2>&1 \
    || { cat "$tmp/log"; fail "signing over the $name"; }
  [ -f "$nodes/$name" ] && [ ! -L "$nodes/$name" ] || fail "the $name was not replaced by a plain file"
  pdfsig "$nodes/$name" 2>&1 | grep -q "Signature is Valid" || fail "pdfsig of the replaced $name"
done
[ -p "$nodes/fifo" ] || fail "the link's target was replaced"

# A write over the file-size limit fails with the system's reason, instead
# of the host dying of SIGXFSZ: the output stays as it was and no temporary
# file is left beside it.
big=$tmp/bigdir
mkdir "$big"
echo before >"$big/out.pdf"
if bash -c 'ulimit -f 4; exec "$@"' limit "$host" sign --in "$fixtures/pdfs/one-page.pdf" --out "$big/out.pdf" \
  --p12 "$p12" --password-file "$tmp/pw" >"$tmp/log" 2>"$tmp/err"; then
  fail "signed past the file-size limit"
else
  code=$?
fi
[ "$code" -lt 128 ] || fail "the host died of signal $((code - 128))"
grep -q "cannot write $big/out.pdf: File too large" "$tmp/err" || { cat "$tmp/err"; fail "no reason for the size limit"; }
[ "$(cat "$big/out.pdf")" = before ] || fail "the output changed"
left=$(cd "$big" && ls -A | tr '\n' ' ')
[ "$left" = "out.pdf " ] || fail "left beside the output past the size limit: $left"

# The password through a descriptor.
"$host" sign --in "$fixtures/pdfs/one-page.pdf" --out "$tmp/fd.pdf" --p12 "$p12" --password-fd 3 3<"$tmp/pw" \
  >/dev/null || fail "password from a descriptor"

# Refusals: a password or PIN on the command line, a wrong password, a
# missing file.
for secret in "--password secret" "--pin 1234"; do
  # shellcheck disable=SC2086
  if "$host" sign --in "$fixtures/pdfs/one-page.pdf" --out "$tmp/x.pdf" --p12 "$p12" $secret 2>"$tmp/err"; then
    fail "a command-line secret was taken: $secret"
  fi
  grep -q "never taken from the command line" "$tmp/err" || fail "no reason for the refused $secret"
done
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
