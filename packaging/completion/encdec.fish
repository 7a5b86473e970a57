# fish completion for encdec: its commands, their options, the algorithm items
# (as "encdec list" prints them) and file names.

set -l commands list encrypt decrypt identify keygen convert help
set -l with_password encrypt decrypt identify convert keygen
set -l with_files encrypt decrypt identify convert keygen

complete -c encdec -f
complete -c encdec -s h -l help -d 'Print the usage and exit'
complete -c encdec -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'Print the version and exit'

complete -c encdec -n "not __fish_seen_subcommand_from $commands" -a list -d 'Print the algorithms, one per line'
complete -c encdec -n "not __fish_seen_subcommand_from $commands" -a encrypt -d 'Encrypt files, standard input or a text'
complete -c encdec -n "not __fish_seen_subcommand_from $commands" -a decrypt -d 'Decrypt files, standard input or a text'
complete -c encdec -n "not __fish_seen_subcommand_from $commands" -a identify -d 'Tell the algorithm of encrypted files'
complete -c encdec -n "not __fish_seen_subcommand_from $commands" -a keygen -d 'Generate an age identity'
complete -c encdec -n "not __fish_seen_subcommand_from $commands" -a convert -d 'Convert legacy files to age'
complete -c encdec -n "not __fish_seen_subcommand_from $commands" -a help -d 'Print the usage of a command'
complete -c encdec -n "__fish_seen_subcommand_from help" -a "$commands"

complete -c encdec -n "__fish_seen_subcommand_from $with_files" -F
complete -c encdec -n "__fish_seen_subcommand_from encrypt decrypt convert" -s a -l algorithm -x -a '(encdec list 2>/dev/null)' -d 'The algorithm'
complete -c encdec -n "__fish_seen_subcommand_from $with_password" -s p -l password -x -d 'The password'
complete -c encdec -n "__fish_seen_subcommand_from $with_password" -l password-file -r -F -d 'The password: the first line of a file'
complete -c encdec -n "__fish_seen_subcommand_from $with_password" -l password-env -x -a '(set -nx)' -d 'The password: an environment variable'
complete -c encdec -n "__fish_seen_subcommand_from $with_password" -l password-fd -x -d 'The password: read from a file descriptor'
complete -c encdec -n "__fish_seen_subcommand_from $with_password" -l no-password -d 'No password at all: anyone can decrypt'

complete -c encdec -n "__fish_seen_subcommand_from encrypt decrypt convert keygen" -s o -l output -r -F -d 'Where the result goes'
complete -c encdec -n "__fish_seen_subcommand_from encrypt decrypt" -l text -x -d 'Transform a text instead of files'
complete -c encdec -n "__fish_seen_subcommand_from encrypt decrypt convert" -s q -l quiet -d 'Show no progress bar'
complete -c encdec -n "__fish_seen_subcommand_from encrypt decrypt convert identify" -l recursive -d 'Walk folders'
complete -c encdec -n "__fish_seen_subcommand_from encrypt decrypt convert identify" -l follow-symlinks -d 'Follow symbolic links while walking folders'
complete -c encdec -n "__fish_seen_subcommand_from encrypt decrypt convert" -s j -l jobs -x -d 'Files processed at once'

complete -c encdec -n "__fish_seen_subcommand_from encrypt convert" -s r -l recipient -x -d 'An age recipient'
complete -c encdec -n "__fish_seen_subcommand_from encrypt convert" -s R -l recipients-file -r -F -d 'A file of age recipients'
complete -c encdec -n "__fish_seen_subcommand_from encrypt convert" -l armor -d 'Write the age file as text'
complete -c encdec -n "__fish_seen_subcommand_from decrypt" -s i -l identity -r -F -d 'An age identity file'
complete -c encdec -n "__fish_seen_subcommand_from decrypt" -l max-work-factor -x -d 'Refuse age passphrases costlier than this scrypt work factor'
complete -c encdec -n "__fish_seen_subcommand_from keygen" -s y -d 'Print the recipients of an identity file'
complete -c encdec -n "__fish_seen_subcommand_from keygen" -l pq -d 'Make a post-quantum (ML-KEM-768 + X25519) identity'
complete -c encdec -n "__fish_seen_subcommand_from decrypt" -l plugin -x -d 'The default identity of an age plugin'
complete -c encdec -n "__fish_seen_subcommand_from keygen" -l passphrase -d 'Protect the new identity with a passphrase'
complete -c encdec -n "__fish_seen_subcommand_from convert" -l to-passphrase -d 'Encrypt with a passphrase asked for'
complete -c encdec -n "__fish_seen_subcommand_from convert" -l to-passphrase-file -r -F -d 'Encrypt with the passphrase in a file'
complete -c encdec -n "__fish_seen_subcommand_from convert" -l to-passphrase-env -x -a '(set -nx)' -d 'Encrypt with the passphrase in a variable'
complete -c encdec -n "__fish_seen_subcommand_from convert" -l to-passphrase-fd -x -d 'Encrypt with the passphrase read from a file descriptor'
complete -c encdec -n "__fish_seen_subcommand_from decrypt convert identify" -l password-list -r -F -d 'Try each password in a file, one per line'
complete -c encdec -n "__fish_seen_subcommand_from decrypt convert" -l accept-unverified -d 'Read RC4 or Crypto API files nothing shows right'
complete -c encdec -n "__fish_seen_subcommand_from decrypt convert" -l dry-run -d 'Report what would be done, write nothing'
complete -c encdec -n "__fish_seen_subcommand_from decrypt convert" -l report -r -F -d 'Write a JSON line per file to a file'
complete -c encdec -n "__fish_seen_subcommand_from convert" -s i -l identity -r -F -d 'An age identity file, to verify results'
complete -c encdec -n "__fish_seen_subcommand_from convert" -l verify -d 'Decrypt each result again and compare'
complete -c encdec -n "__fish_seen_subcommand_from convert" -l remove-source -d 'Remove each legacy file once its result is verified'
