#!/usr/bin/env bash
# Installs what building, testing and packaging need on a Debian machine, when
# missing. It works on a fresh minimal system (only what apt itself needs),
# as root or through sudo. Add a package to the list where its use is named.
set -euo pipefail
packages=(
  # building and the tests
  cmake ninja-build g++ libgtest-dev git python3
  # fuzzing: clang, and its sanitizer and libFuzzer libraries (only recommended by clang)
  clang libclang-rt-dev
  # formatting and static checks
  clang-format clang-tidy
  # benchmarks, and the instruction profile of bench/profile.py
  libbenchmark-dev valgrind
  # the Debian package: file and dpkg-shlibdeps for its Depends field, lintian
  # to check it, man to read its manual page
  file dpkg-dev lintian man-db
  # rendering the manual page in its test
  groff-base
  # checking written SVG pictures (well-formed XML, and drawn by a browser)
  libxml2-utils chromium fonts-dejavu-core
  # reading written CSV files back with pandas, as users load them
  python3-pandas
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null
fi
