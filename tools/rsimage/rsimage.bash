# bash completion for rsimage. The commands and options come from the program's own help, so that they
# follow the program that is installed: commands where a command goes, options after a dash, the values
# of --format, folders after -o/--output-dir, and file names everywhere else.

# The words that `rsimage WORDS... --help` lists under one heading ("Subcommands" or "Options").
_rsimage_listed() {
  local heading=$1
  shift
  "$RSIMAGE_COMPLETION_TOOL" "$@" --help 2>/dev/null | awk -v heading="$heading:" '
    $0 == heading { inside = 1; next }
    /^[^ ]/ || /^$/ { inside = 0 }
    inside && heading == "Subcommands:" && /^  [a-z]/ { print $1 }
    inside && heading == "Options:" && /^  -/ {
      n = split($1, names, ",")
      for (i = 1; i <= n; i++) if (names[i] ~ /^--/) print names[i]
    }'
}

_rsimage() {
  local RSIMAGE_COMPLETION_TOOL=${COMP_WORDS[0]}
  local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}
  # The command given so far: the leading words that name commands.
  local command=() word candidates
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    [[ $word == -* ]] && break
    if _rsimage_listed Subcommands "${command[@]}" | grep -qx -- "$word"; then
      command+=("$word")
    else
      break
    fi
  done

  if [[ $previous == --format ]]; then
    candidates=$("$RSIMAGE_COMPLETION_TOOL" "${command[@]}" --help 2>/dev/null |
      sed -n 's/.*--format FORMAT:{\([^}]*\)}.*/\1/p' | tr ',' ' ')
    COMPREPLY=($(compgen -W "$candidates" -- "$current"))
  elif [[ $previous == -o || $previous == --output-dir ]]; then
    COMPREPLY=($(compgen -d -- "$current"))  # a batch's output folder
  elif [[ $current == -* ]]; then
    COMPREPLY=($(compgen -W "$(_rsimage_listed Options "${command[@]}")" -- "$current"))
  else
    candidates=$(_rsimage_listed Subcommands "${command[@]}")
    if [[ -n $candidates ]]; then
      COMPREPLY=($(compgen -W "$candidates" -- "$current"))
    else
      COMPREPLY=($(compgen -f -- "$current"))
    fi
  fi
}

complete -o filenames -F _rsimage rsimage
