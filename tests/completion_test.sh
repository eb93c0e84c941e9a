#!/usr/bin/env bash
# Loads the bash completion into bash and completes command lines as bash
# does on TAB: with the built program as `tsf` on PATH, every option of its
# --help is offered; file names for FILE and for -o; nothing for a label.
# A stand-in program whose --help lists options of other forms checks that
# they are read as well.
# Usage: completion_test.sh PROGRAM COMPLETION
set -uo pipefail
program=$(realpath "$1") completion=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/other" "$work/files" "$work/files/sub"
ln -s "$program" "$work/bin/tsf"
cd "$work/files" && touch -- station.txt "st two.txt" -dash.txt

# shellcheck source=/dev/null
source "$completion"
[[ $(complete -p tsf) == "complete -F _tsf tsf" ]] || { echo "no completion for tsf" >&2; exit 1; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Completes LINE, a command line with the cursor at its end, as bash does:
# COMP_WORDS split at blanks and with "=" a word of its own. Sets `offered`
# (the replies, one a line, sorted) and `options` (what compopt was told).
compopt() { options+=" $*"; }
complete_line() {
  local line=$1 word
  COMP_WORDS=()
  for word in $line; do
    if [[ $word == *=* ]]; then
      COMP_WORDS+=("${word%%=*}" "=")
      [[ -n ${word#*=} ]] && COMP_WORDS+=("${word#*=}")
    else
      COMP_WORDS+=("$word")
    fi
  done
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  options=
  _tsf
  offered=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
}

# Expects LINE to offer exactly the words given (none: nothing).
expect() {
  local line=$1 expected
  shift
  complete_line "$line"
  expected=$(printf '%s\n' "$@" | LC_ALL=C sort)
  (($#)) || expected=
  [[ $offered == "$expected" ]] || fail "'$line<TAB>' offers [${offered//$'\n'/ }], not [$*]"
}

# Expects LINE to offer the words given, and only words that start as its
# last word does.
expect_including() {
  local line=$1 word
  shift
  complete_line "$line"
  for word in "$@"; do
    grep -qxF -- "$word" <<<"$offered" || fail "'$line<TAB>' does not offer $word"
  done
  while IFS= read -r word; do
    [[ $word == "${COMP_WORDS[COMP_CWORD]}"* ]] || fail "'$line<TAB>' offers $word"
  done <<<"$offered"
}

# Expects LINE's completion to have been told OPTION.
expect_option() {
  [[ $options == *" $2"* ]] || fail "'$1<TAB>': no compopt $2 (${options:-none})"
}

PATH="$work/bin:$PATH"
expect_including "tsf --c" --check --csv
expect "tsf --ou" --output=
expect_option "tsf --ou" "-o nospace"
expect "tsf --e" --echo
expect "tsf -o st" "st two.txt" station.txt
expect_option "tsf -o st" "-o filenames"
expect "tsf --output st" "st two.txt" station.txt
expect "tsf --output=st" "st two.txt" station.txt
expect "tsf --output=" -dash.txt "st two.txt" station.txt sub
expect "tsf -e st" "st two.txt" station.txt
expect "tsf su" sub
expect_option "tsf su" "-o filenames"
expect "tsf -l " ""
expect "tsf --label=" ""
expect "tsf --label=Pa" ""
expect_including "tsf --label x --c" --check --csv
expect "tsf -- -" -dash.txt
expect "tsf station.txt -- --c" ""

# Every option of --help is offered after "-", a long one that takes a
# value with its "=".
complete_line "tsf -"
listed=$("$program" --help | grep -E '^(  -[^- ]|      --[^ ])' | sed -E 's/^ +//; s/ [^-].*//' |
  tr ',' '\n' | sed -E 's/^ +//; s/\[=.*//; s/=.*/=/')
count=0
while IFS= read -r option; do
  count=$((count + 1))
  grep -qxF -- "$option" <<<"$offered" || fail "'tsf -<TAB>' does not offer $option"
done <<<"$listed"
((count >= 15)) || fail "only $count options found in --help"

# Options of other forms, from a stand-in program's --help.
cat >"$work/other/tsf" <<'EOF'
#!/bin/sh
cat <<'HELP'
Usage: tsf [OPTION]... FILE...

  -o, --output=TABLE  the table file
      --csv[=PATH]    a CSV file
      --scale=MIN:MAX  a fixed colour scale
      --colour=auto|always|never
                      colours
      --progress      show progress
      --no-progress   do not
HELP
EOF
chmod +x "$work/other/tsf"
PATH="$work/other:$PATH"
expect "tsf --c" --colour= --csv --csv=
expect "tsf --sc" --scale=
expect_option "tsf --sc" "-o nospace"
expect "tsf --scale=" ""
expect "tsf --scale=1" ""
expect "tsf --scale " "" # the value is not a FILE; nothing is guessed
expect "tsf --csv=st" "st two.txt" station.txt
expect "tsf --csv st" "st two.txt" station.txt
expect "tsf --colour=a" auto always
expect "tsf --pro" --progress
expect "tsf --no" --no-progress

((failures == 0)) || exit 1
echo "completion: all cases pass"
