# Bash completion for tsf: the options as the program's own --help lists
# them, file names for FILE and for an option's file (-o TABLE), nothing for
# free text (-l TEXT). Installed as share/bash-completion/completions/tsf.

# Reads PROGRAM --help into the caller's `forms` (each option as it may be
# typed: -o, --output=, --echo) and `argument_of` (an option's argument:
# TABLE, or [PATH] when it may be left out).
_tsf_read_help() {
  local line names form name argument entry_argument
  local -a entry
  while IFS= read -r line; do
    # An option's entry: "  -o, --output=TABLE  text" or "      --csv  text".
    [[ $line =~ ^(\ \ -[^-\ ]|\ {6}--[^\ ]) ]] || continue
    names=${line#"${line%%[! ]*}"}
    names=${names%% [!-]*}
    IFS=',' read -r -a entry <<<"${names//, /,}"
    entry_argument=
    for form in "${entry[@]}"; do
      [[ $form == *=* ]] && entry_argument=${form#*=} && entry_argument=${entry_argument%]}
      [[ $form == *'[='* ]] && entry_argument="[$entry_argument]"
    done
    for form in "${entry[@]}"; do
      name=${form%%[=[]*}
      argument=$entry_argument
      argument_of[$name]=$argument
      if [[ $name == --* && -n $argument ]]; then
        [[ $argument == '['* ]] && forms+=("$name")
        forms+=("$name=")
      else
        forms+=("$name")
      fi
    done
  done < <("$1" --help 2>/dev/null)
}

# Fills COMPREPLY with the values of an option's ARGUMENT that start with
# VALUE, each after PREFIX.
_tsf_values() {
  local argument=$1 value=$2 prefix=$3 candidate
  argument=${argument#[}
  argument=${argument%]}
  case $argument in
    TABLE | *FILE | *PATH | DIR*)
      compopt -o filenames 2>/dev/null
      while IFS= read -r candidate; do
        COMPREPLY+=("$prefix$candidate")
      done < <(compgen -f -- "$value")
      ;;
    *'|'*) # a choice among fixed words: auto|always|never
      while IFS= read -r candidate; do
        COMPREPLY+=("$prefix$candidate")
      done < <(compgen -W "${argument//|/ }" -- "$value")
      ;;
    *) ;; # free text, such as a label or a range: typed as it is
  esac
}

_tsf() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev= before= program=${COMP_WORDS[0]} word
  local -a forms=()
  local -A argument_of=()
  ((COMP_CWORD >= 1)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  ((COMP_CWORD >= 2)) && before=${COMP_WORDS[COMP_CWORD - 2]}
  COMPREPLY=()
  # After "--" every word is a FILE.
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    if [[ $word == -- ]]; then
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
    fi
  done
  _tsf_read_help "${program/#\~/$HOME}"
  # The value of an option: --output=VALUE (the shell splits the word at
  # the "="), --output VALUE or -o VALUE.
  if [[ $cur == = && $prev == --* && -n ${argument_of[$prev]-} ]]; then
    _tsf_values "${argument_of[$prev]}" "" ""
    return
  fi
  if [[ $prev == = && $before == --* && -n ${argument_of[$before]-} ]]; then
    _tsf_values "${argument_of[$before]}" "$cur" ""
    return
  fi
  if [[ $cur == --*=* && -n ${argument_of[${cur%%=*}]-} ]]; then
    _tsf_values "${argument_of[${cur%%=*}]}" "${cur#*=}" "${cur%%=*}="
    return
  fi
  if [[ $prev == -* && ${argument_of[$prev]-} == [!\[]* ]]; then
    _tsf_values "${argument_of[$prev]}" "$cur" ""
    return
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${forms[*]}" -- "$cur")
    # An option that takes its value after "=" is typed on at once.
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _tsf tsf
