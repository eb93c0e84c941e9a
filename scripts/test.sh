#!/usr/bin/env bash
# Builds and runs the whole test suite under the default and the sanitizer
# presets, fuzzes each target briefly, checks formatting and clang-tidy, and
# builds and checks the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

for preset in default asan; do
  echo "=== tests, preset $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j2
done

echo "=== the benchmarks build (they are run by bench/run_all.sh) ==="
cmake --preset bench >/dev/null
cmake --build --preset bench

echo "=== fuzzing, about a minute in all ==="
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
scripts/fuzz.sh 20

echo "=== clang-format ==="
git ls-files '*.cc' '*.h' | xargs clang-format --dry-run --Werror

echo "=== clang-tidy ==="
git ls-files 'records/*.cc' 'conversion/*.cc' | grep -v '_test\.cc$' |
  xargs clang-tidy --quiet -p build

echo "=== Debian package ==="
# Packaged from a fresh build of the program target alone: whatever the
# package installs must be made by the program's own build.
rm -rf build-package
cmake --preset default -B build-package -DTSF_TESTS=OFF >/dev/null
cmake --build build-package --target tsf >/dev/null
(cd build-package && cpack >/dev/null)
package=$(ls build-package/tsf_*.deb)
# Depends is filled in by dpkg-shlibdeps; without it (or without file) the
# package would build with an empty one.
depends=$(dpkg-deb -f "$package" Depends)
echo "Depends: $depends"
grep -q 'libc6' <<<"$depends" || { echo "package $package: no libc6 in Depends"; exit 1; }
# lintian prints its warnings and fails on errors (stripping, copyright,
# changelog, compressed manual page, maintainer address, ...).
lintian_status=0
lintian_report=$(lintian --fail-on error "$package" 2>&1) || lintian_status=$?
grep -v '^running with root privileges' <<<"$lintian_report" || true
[ "$lintian_status" -eq 0 ] || { echo "package $package: lintian reports errors"; exit 1; }
echo "package $package: no lintian errors"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$package" "$unpacked"
test -x "$unpacked/usr/bin/tsf"
test -s "$unpacked/usr/share/doc/tsf/copyright"
# The bash completion where bash-completion looks for it, readable by all
# and not executable (lintian checks its place too).
completion="$unpacked/usr/share/bash-completion/completions/tsf"
[ "$(stat -c %a "$completion")" = 644 ] || { echo "package $package: completion mode"; exit 1; }
cmp "$completion" completion/tsf.bash
man -l "$unpacked/usr/share/man/man1/tsf.1.gz" >/dev/null
cp examples/station.txt "$unpacked/usr/bin/"
echo station.txt | "$unpacked/usr/bin/tsf" >/dev/null
test -s "$unpacked/usr/bin/station.txt_tsf"
# The command line converts a file in the current folder.
(cd "$unpacked" && cp "$OLDPWD/examples/station.txt" . && usr/bin/tsf station.txt &&
  cmp station.txt_tsf usr/bin/station.txt_tsf)
echo "package $package: program, manual page and completion install, and the program runs"
# On a CI machine (fresh, ours to change) the package is also installed for
# real, found by man, and removed again.
if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
  dpkg -i "$package" >/dev/null
  man -w tsf
  dpkg -r tsf >/dev/null
  echo "package installed with dpkg and removed again"
fi
