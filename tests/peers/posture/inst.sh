#!/bin/sh
# A stand-in legacy posture stub for the tests: records its arguments, one a line,
# in "/opt/stub-args.txt" (inside the tests' private namespace) and exits with the
# status that follows a "-ticket" of the form "exit-N" (0 otherwise). A "-ticket"
# of "block" writes its process id into the FIFO "/opt/stub.fifo" instead and
# waits to be ended.
record=/opt/stub-args.txt
status=0
previous=
: > "$record"
for argument in "$@"; do
  printf '%s\n' "$argument" >> "$record"
  if [ "$previous" = "-ticket" ]; then
    case "$argument" in
      exit-*) status=${argument#exit-} ;;
      block) status=block ;;
    esac
  fi
  previous=$argument
done
if [ "$status" = block ]; then
  echo $$ > /opt/stub.fifo
  exec sleep 600
fi
exit "$status"
