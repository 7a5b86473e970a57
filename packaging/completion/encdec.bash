# bash completion for encdec: its commands, their options, the algorithm items
# (as "encdec list" prints them) and file names.

# Offers the items that start with what is typed, ignoring case. An item may
# hold a space ("Crypto API"), so each is offered quoted.
_encdec_items() {
  local typed=${1//\\/} item
  typed=${typed#[\"\']}
  local IFS=$'\n'
  for item in $(encdec list 2>/dev/null); do
    if [[ ${item,,} == "${typed,,}"* ]]; then
      COMPREPLY+=("$(printf '%q' "$item")")
    fi
  done
}

_encdec_files() {
  if declare -F _filedir >/dev/null; then
    _filedir
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$1")
  fi
}

_encdec_options_of() {
  local password='-p --password --password-file --password-env --password-fd --no-password'
  local walking='--recursive --follow-symlinks -j --jobs'
  local trial='--password-list --accept-unverified --dry-run --report'
  case $1 in
    list) echo '-h --help' ;;
    encrypt) echo "-a --algorithm $password -o --output --text -q --quiet $walking" \
      '-r --recipient -R --recipients-file --armor -h --help' ;;
    decrypt) echo "-a --algorithm $password $trial -o --output --text -q --quiet $walking" \
      '-i --identity --max-work-factor --plugin -h --help' ;;
    identify) echo "$password --password-list --recursive --follow-symlinks -h --help" ;;
    keygen) echo "-o --output -y --pq --passphrase $password -h --help" ;;
    convert) echo "-a --algorithm $password -r --recipient -R --recipients-file --to-passphrase --to-passphrase-file" \
      "--to-passphrase-env --to-passphrase-fd --armor -o --output -q --quiet $walking $trial" \
      '-i --identity --verify --remove-source -h --help' ;;
    age) echo '-e --encrypt -d --decrypt -o --output -a --armor -p --passphrase -r --recipient' \
      '-R --recipients-file -i --identity -j --version' ;;
    age-keygen) echo '-pq -o --output -y --version' ;;
    age-inspect) echo '--json --version' ;;
  esac
}

_encdec() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands='list encrypt decrypt identify keygen convert help age age-keygen age-inspect'
  COMPREPLY=()
  # --option=VALUE: bash splits the word at "=".
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi

  local i command=
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} != -* ]]; then
      command=${COMP_WORDS[i]}
      break
    fi
  done
  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W '-h --help -V --version' -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
    fi
    return
  fi
  if [[ $command == help ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
    return
  fi

  case $prev in
    -a | --algorithm)
      _encdec_items "$cur"
      return
      ;;
    --password-env | --to-passphrase-env)
      mapfile -t COMPREPLY < <(compgen -e -- "$cur")
      return
      ;;
    -p | --password | --text | -r | --recipient | --password-fd | --to-passphrase-fd | -j | --jobs | --max-work-factor)
      return
      ;;
    -o | --output | --password-file | --password-list | --report | --to-passphrase-file | -R | --recipients-file | -i | --identity | -y)
      _encdec_files "$cur"
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_encdec_options_of "$command")" -- "$cur")
  elif [[ $command != list ]]; then
    _encdec_files "$cur"
  fi
}

complete -F _encdec encdec
