#!/bin/sh
# Stand-in for the mail command in tests (there is no mailx on the build machine).
# Appends one record to the file named by $SBX_FAKE_MAIL_LOG: a line "ARGS:" with the
# arguments, the standard input, and a line "--END--".
log=${SBX_FAKE_MAIL_LOG:?SBX_FAKE_MAIL_LOG names the file the mails go to}
{
  printf 'ARGS:'
  for a in "$@"; do printf ' %s' "$a"; done
  printf '\n'
  cat
  printf -- '--END--\n'
} >>"$log"
