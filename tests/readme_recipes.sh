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
# The CSV lines of the station alone, read from standard input (station "-").
"$program" --no-tables --csv=- - < "$station" > "$work/expected.csv"

recipes=$(awk '/<!-- batch recipes/ {found = 1; next}
               found && /^```sh/ {inside = 1; next}
               inside && /^```/ {exit}
               inside {print}' "$readme")
count=$(printf '%s\n' "$recipes" | grep -c .)
[ "$count" -ge 4 ] || { echo "found $count recipes in $readme" >&2; exit 1; }

same() { cmp -s "$expected" "$1" || { echo "recipe: $recipe: $1 differs" >&2; exit 1; }; }
# The CSV file $1 holds the text on standard input.
same_csv() { cmp -s - "$1" || { echo "recipe: $recipe: $1 differs" >&2; exit 1; }; }
# One header, then the lines of each FILE named, in the order given.
network_csv() {
  head -n 1 "$work/expected.csv"
  for file in "$@"; do tail -n +2 "$work/expected.csv" | sed "s/^-,/$file,/"; done
}

while IFS= read -r recipe; do
  [ -n "$recipe" ] || continue
  folder=$(mktemp -d "$work/run.XXXXXX")
  cp "$station" "$folder/station.txt"
  cp "$station" "$folder/b c.txt"
  (cd "$folder" && bash -c "$recipe") || { echo "recipe failed: $recipe" >&2; exit 1; }
  case $recipe in
    *"-o out.txt"*) same "$folder/out.txt"; [ ! -e "$folder/station.txt_tsf" ] ;;
    *"> tables.txt"*) same "$folder/tables.txt" ;;
    *"--csv=network.csv"*)
      same "$folder/station.txt_tsf"; same "$folder/b c.txt_tsf"
      network_csv "b c.txt" station.txt | same_csv "$folder/network.csv" ;;
    *"> months.csv"*)
      grep -v ',,,$' "$work/expected.csv" | same_csv "$folder/months.csv"
      [ ! -e "$folder/station.txt_tsf" ] ;;
    *) same "$folder/station.txt_tsf"; same "$folder/b c.txt_tsf" ;;
  esac
  cmp -s "$station" "$folder/station.txt"
  if find "$folder" -name '.*' | grep -q .; then echo "new file left: $recipe" >&2; exit 1; fi
  echo "ok: $recipe"
done <<< "$recipes"
