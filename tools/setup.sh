#!/usr/bin/env bash
# Installs everything Tarvix needs on Debian 12 (packages, npm modules), then builds it into build/.
# Run from a clone; as root or with sudo available.
set -euo pipefail
cd "$(dirname "$0")/.."

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

packages=(
  build-essential cmake pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libpoppler-glib-dev libxdamage-dev
  libqpdf-dev qpdf libdeflate-dev libfontconfig-dev libfreetype-dev libharfbuzz-dev libfribidi-dev libicu-dev
  libnss3-dev libnss3-tools nlohmann-json3-dev libbrotli-dev libssl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth x11-utils xdotool openbox time imagemagick chromium poppler-utils openssl evince ghostscript libcairo2-dev
  mupdf-tools locales
  # Desktop integration of the installed program, checked by the tests with the desktop's own tools.
  desktop-file-utils appstream xdg-utils libglib2.0-bin gtk-update-icon-cache hicolor-icon-theme
  fonts-liberation2 fonts-dejavu-core
  # The interface's scripts: Devanagari (Hindi, Marathi), Bengali, Chinese and Japanese, and the
  # Arabic letters of Urdu; small packages chosen so every catalogue character has a glyph.
  fonts-lohit-deva fonts-lohit-beng-bengali fonts-wqy-microhei fonts-hosny-amiri
  xdotool
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then missing+=(nodejs npm); fi
if [ ${#missing[@]} -gt 0 ]; then
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The tests run on a French desktop's locale (decimal comma), the program's default language; the
# input-method test on a Japanese desktop's, whose locale chooses GTK's input module.
for wanted in fr_FR ja_JP; do
  if ! locale -a 2>/dev/null | grep -qix "${wanted}.utf-\?8"; then
    as_root sed -i "s/^# *\(${wanted}.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${wanted}.UTF-8 UTF-8" /etc/locale.gen || echo "${wanted}.UTF-8 UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
    as_root locale-gen >/dev/null
  fi
done

npm ci --no-audit --no-fund --loglevel=error
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
