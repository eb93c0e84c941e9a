#!/usr/bin/env bash
# Runs the batch recipes of the README, as written there and in their order,
# one after another in one folder of station files, with the built program
# as `tsf` on PATH. Each must exit with 0 and say nothing on standard error,
# and make or replace exactly the table files that it names (FILE_tsf for
# each station file where it names none, none with --no-tables), each
# holding the tables, and the CSV files that it names (--csv=PATH, or
# > NAME.csv), each holding its lines; the station files stay as they were
# and no new file is left.
# Usage: readme_recipes.sh PROGRAM README STATION
set -euo pipefail
program=$1 readme=$2 station=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/run"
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

folder="$work/run"
cp "$station" "$folder/station.txt"
cp "$station" "$folder/b c.txt"

# Every file under the folder with its inode and time of change: a file
# replaced whole gets a new inode.
listing() { (cd "$folder" && find . -type f -printf '%P\t%i %C@\n' | LC_ALL=C sort); }
fail() { echo "recipe: $recipe: $*" >&2; exit 1; }
# What a CSV file that a recipe makes holds: one file for the station files
# (in the order of *.txt), or the months with data of one from a pipe.
csv_of() {
  case $1 in
    network.csv)
      head -n 1 "$work/expected.csv"
      for file in "b c.txt" station.txt; do tail -n +2 "$work/expected.csv" | sed "s/^-,/$file,/"; done
      ;;
    months.csv) grep -v ',,,$' "$work/expected.csv" ;;
    *) fail "no expectation for the CSV file $1" ;;
  esac
}

while IFS= read -r recipe; do
  [ -n "$recipe" ] || continue
  before=$(listing)
  status=0
  (cd "$folder" && bash -c "$recipe") 2>"$work/stderr" || status=$?
  [ "$status" -eq 0 ] || fail "exit status $status: $(cat "$work/stderr")"
  [ ! -s "$work/stderr" ] || fail "said on standard error: $(cat "$work/stderr")"
  # What the recipe names before its comment: -o TABLE, > TABLE, else
  # FILE_tsf of each FILE.
  command=${recipe%%#*}
  if [[ $command =~ \ -o\ ([^ ]+) ]] || [[ $command =~ \ \>\ ([^ ]+) ]]; then
    named=${BASH_REMATCH[1]}
  elif [[ $command == *--no-tables* ]]; then
    named=
  else
    named=$'b c.txt_tsf\nstation.txt_tsf'
  fi
  # --csv=PATH (not standard output) makes PATH too.
  if [[ $command =~ --csv=([^ -][^ ]*) ]]; then
    named=$(printf '%s\n' "$named" "${BASH_REMATCH[1]}" | grep . | LC_ALL=C sort)
  fi
  made=$(LC_ALL=C comm -13 <(printf '%s\n' "$before") <(listing) | cut -f1)
  [ "$made" = "$named" ] || fail "made or replaced [${made//$'\n'/, }], not [${named//$'\n'/, }]"
  while IFS= read -r file; do
    if [[ $file == *.csv ]]; then
      csv_of "$file" | cmp -s - "$folder/$file" || fail "$file differs"
    else
      cmp -s "$expected" "$folder/$file" || fail "$file differs"
    fi
  done <<<"$made"
  cmp -s "$station" "$folder/station.txt" || fail "station.txt changed"
  cmp -s "$station" "$folder/b c.txt" || fail "b c.txt changed"
  if find "$folder" -name '.*' | grep -q .; then fail "new file left"; fi
  echo "ok: $recipe"
done <<<"$recipes"
