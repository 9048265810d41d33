#!/usr/bin/env bash
# Runs COMMAND in a PID namespace of its own that ends with it, so that
# nothing it starts outlives it, however it ends: CTest runs every Wine test
# that starts its own Wine server through this (cmake/tavrinek_tests.cmake).
#
#   contain.sh COMMAND [ARG]...
#
# Wine starts its server and every Windows program as a daemon, no longer a
# child of the test, so a kill of the test's process tree (CTest's at its
# time limit: SIGKILL to the top process and its descendants) misses them.
# Here every process of the test is in the namespace, whose first process
# ends when this one does (unshare's --kill-child); the kernel then ends
# every other process in it. The namespace has its own /proc, as Wine needs:
# its server reads a program's memory and signals its threads by the pids
# that the program reports.
#
# Root gets the namespace directly; another user through a user namespace
# of its own, mapped to itself. Where neither is allowed, COMMAND runs as it
# is, after a line that says so.
#
# The first process of the namespace is the shell below: it reaps the Wine
# processes that end there (they are its children once their launcher has
# gone), and passes COMMAND's exit status on.
set -u
[ "$#" -gt 0 ] || { echo "usage: contain.sh COMMAND [ARG]..." >&2; exit 2; }

INIT='"$@" 0<&0 & child=$!; wait "$child"'
NAMESPACE=(--pid --fork --kill-child --mount-proc)

if unshare "${NAMESPACE[@]}" true 2>/dev/null; then
  exec unshare "${NAMESPACE[@]}" bash -c "$INIT" contain "$@"
fi
if unshare --user --map-current-user "${NAMESPACE[@]}" true 2>/dev/null; then
  exec unshare --user --map-current-user "${NAMESPACE[@]}" bash -c "$INIT" contain "$@"
fi
echo "contain: no PID namespace allowed here (unshare failed), so what this test starts may outlive it if it is killed" >&2
exec "$@"
