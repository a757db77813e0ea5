#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the independent
# checkers need. Does nothing when all of them are present.
set -euo pipefail

PACKAGES=(
  # build
  g++ cmake make pkg-config
  # the house format, checked by CI (scripts/format.sh --check), and the
  # second compiler CI keeps the build warning-free with
  clang-format clang
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries the code links
  libssl-dev openssl
  libcurl4-openssl-dev
  libfreetype-dev fonts-dejavu-core
  libjpeg-dev libpng-dev libgif-dev
  zlib1g-dev
  libutfcpp-dev
  libp11-kit-dev
  # test token and the OpenSSL PKCS#11 engine
  softhsm2 opensc libengine-pkcs11-openssl
  # the local time-stamping authority and proxy of the time-stamp tests
  python3
  # independent checkers used by the tests
  qpdf poppler-utils mupdf-tools faketime libnss3-tools python3-fonttools
  # PDFBox 2, a reader of the peer oracle (fuzz/PdfboxReading.java), and
  # iText 5, with PDFBox an outside signer of fixtures (tests/fixtures/
  # ItextSign.java); the runtime's own compiler builds those, so no JDK is
  # needed
  libpdfbox2-java libitext5-java default-jre-headless
  # CRLs and OCSP responses the fixture scripts make
  python3-cryptography
  # linearized files as common writers write them, made by the fixture
  # scripts: Ghostscript's -dFastWebView and PyMuPDF's linear save
  ghostscript python3-fitz
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
