#!/usr/bin/env bash
# Runs each batch recipe of the README, as written there, with the built
# program as `tsf` on PATH, in a fresh folder of station files, and checks
# the table files that it leaves.
# Usage: readme_recipes.sh PROGRAM README STATION
set -euo pipefail
program=$1 readme=$2 station=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$program" "$work/bin/tsf"
export PATH="$work/bin:$PATH"
expected="$work/expected"
"$program" -o "$expected" "$station"

recipes=$(awk '/<!-- batch recipes/ {found = 1; next}
               found && /^```sh/ {inside = 1; next}
               inside && /^```/ {exit}
               inside {print}' "$readme")
count=$(printf '%s\n' "$recipes" | grep -c .)
[ "$count" -ge 4 ] || { echo "found $count recipes in $readme" >&2; exit 1; }

same() { cmp -s "$expected" "$1" || { echo "recipe: $recipe: $1 differs" >&2; exit 1; }; }

while IFS= read -r recipe; do
  [ -n "$recipe" ] || continue
  folder=$(mktemp -d "$work/run.XXXXXX")
  cp "$station" "$folder/station.txt"
  cp "$station" "$folder/b c.txt"
  (cd "$folder" && bash -c "$recipe") || { echo "recipe failed: $recipe" >&2; exit 1; }
  case $recipe in
    *"-o out.txt"*) same "$folder/out.txt"; [ ! -e "$folder/station.txt_tsf" ] ;;
    *"> tables.txt"*) same "$folder/tables.txt" ;;
    *) same "$folder/station.txt_tsf"; same "$folder/b c.txt_tsf" ;;
  esac
  cmp -s "$station" "$folder/station.txt"
  if find "$folder" -name '.*' | grep -q .; then echo "new file left: $recipe" >&2; exit 1; fi
  echo "ok: $recipe"
done <<< "$recipes"
