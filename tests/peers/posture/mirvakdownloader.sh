#!/bin/sh
# A stand-in downloader for the tests, both the installed one (its argument ends in
# "-cd") and the gateway's script. Each run appends "<who> <argument>" to
# "/opt/downloader-runs.txt" (inside the tests' private namespace) and then does
# what "/opt/<who>-behaviour" says: "exit N" ends with status N (the default is
# "exit 0"); "block" writes its process id into the FIFO "/opt/downloader.fifo"
# and waits to be ended; "ask_agent" asks the agent stand-in for its arguments
# through the FIFO "/opt/agent-downloader.fifo", waits for "ok" on
# "/opt/agent-downloader.fifo.reply", records it, says so on
# "/opt/agent-downloader.fifo.done", waits (at most 5 s) for the agent's "up" on
# "/opt/agent-downloader.fifo.up", as a downloader that hands the session on ends
# once the agent has it, and ends with status 0.
case "$1" in
  *-cd*) who=installed ;;
  *) who=gateway ;;
esac
printf '%s %s|%s\n' "$who" "$1" "$#" >> /opt/downloader-runs.txt
behaviour=$(cat "/opt/$who-behaviour" 2>/dev/null || echo "exit 0")
case "$behaviour" in
  block)
    echo $$ > /opt/downloader.fifo
    exec sleep 600
    ;;
  ask_agent)
    echo dnldr_args > /opt/agent-downloader.fifo
    read -r answer < /opt/agent-downloader.fifo.reply
    printf '%s agent %s\n' "$who" "$answer" >> /opt/downloader-runs.txt
    timeout 5 sh -c "echo recorded > /opt/agent-downloader.fifo.done"
    timeout 5 sh -c "read -r up < /opt/agent-downloader.fifo.up"
    exit 0
    ;;
  exit*) exit "${behaviour#exit }" ;;
esac
exit 1
