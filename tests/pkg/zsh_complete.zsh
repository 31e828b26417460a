#!/usr/bin/env zsh
# Drives zsh's own completion in a pseudo-terminal: for each line given, types it, presses
# Tab and prints what completion offered and what the line became:
#   QUERY <line>
#   HIT <match>          one per match offered (with its prefix and suffix as inserted)
#   BUFFER <line after Tab>
# With --display, also each line the completion list shows for a match (its description):
#   SHOW <display string>
# Usage: zsh zsh_complete.zsh [--display] FPATH-DIR LINE...
# Run with HOME pointing at a scratch directory: its start-up file is written there.
emulate -L zsh
zmodload zsh/zpty || exit 1

show_display=0
if [[ $1 == --display ]]; then
  show_display=1
  shift
fi
fpath_dir=$1
shift
init=$HOME/zsh-complete-init.zsh

# Loaded inside the pseudo-terminal's interactive zsh. The markers are printed, never typed,
# so the terminal's echo of what is typed cannot be mistaken for them.
cat >$init <<EOF
# Only the completion system's base functions beside vorn's: compinit without a dump file
# reads every file on fpath, which takes seconds for the full set.
fpath=(${(q)fpath_dir} \${(M)fpath:#*/Completion(|/Base)})
autoload -U compinit && compinit -u -D
PS1='' PS2='' RPS1=''
unsetopt beep
LISTMAX=10000
zstyle ':completion:*' list-prompt ''
zstyle ':completion:*' select-prompt ''
# Report each match that completion adds, then add it for real.
compadd() {
  if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then
    builtin compadd "\$@"
    return
  fi
  local -a __hits
  builtin compadd -A __hits "\$@"
  local -A opts
  zparseopts -E -A opts P: S: p: s: d:
  local h
  for h in \$__hits; do
    print -r -- "<<HIT \$IPREFIX\${opts[-P]}\${opts[-p]}\$h\${opts[-s]}\${opts[-S]}>>"
  done
  if (( $show_display )) && [[ -n \${opts[-d]} ]]; then
    for h in "\${(@P)opts[-d]}"; do print -r -- "<<SHOW \$h>>"; done
  fi
  builtin compadd "\$@"
}
show-buffer() { print -r -- "<<BUFFER \$BUFFER BUFFER>>"; BUFFER=''; }
zle -N show-buffer
bindkey '^X^B' show-buffer
bindkey '^I' complete-word
print -r -- '<<READY>>'
EOF

zpty vorn_zsh 'TERM=dumb HOME=$HOME zsh -f -i'
zpty -w vorn_zsh "source ${(q)init}"

# A read that never sees its marker blocks: the caller runs this script under a time limit.
zpty -r vorn_zsh out '*<<READY>>*' || exit 1
for query in "$@"; do
  print -r -- "QUERY $query"
  zpty -n -w vorn_zsh "$query"$'\t\C-x\C-b'
  zpty -r vorn_zsh out '*<<BUFFER *BUFFER>>*' || exit 1
  while [[ $out =~ '<<(HIT|SHOW) ([^>]*)>>' ]]; do
    print -r -- "$match[1] $match[2]"
    out=${out#*"$MATCH"}
  done
  [[ $out =~ '<<BUFFER (.*) BUFFER>>' ]] && print -r -- "BUFFER $match[1]"
done
zpty -d vorn_zsh
