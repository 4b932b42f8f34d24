#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# demo.sh SIMULATOR PROGRAM [SIMULATOR-OPTION...]
# Runs inside tools/private-net, in the demo folder: starts the simulated
# unit with its output on this terminal, waits until it listens, then runs
# QM37 against it. When QM37 ends (or on Ctrl-C) the simulated unit is
# stopped too.
set -u
sim=$1
program=$2
shift 2

"$sim" "$@" &
sim_pid=$!
stop_sim() {
    kill "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
}
trap 'stop_sim; exit 130' INT
trap 'stop_sim; exit 143' TERM

# QM37 switches the fan off and DTR on as it starts: the simulated unit must
# be listening first to see those commands. It binds its web port before
# the SNMP port, so the SNMP port listening means both are.
tries=0
until ss -Hlun 2>/dev/null | grep -q '[:.]161 '; do
    if ! kill -0 "$sim_pid" 2>/dev/null; then
        echo "demo: the simulated unit did not start" >&2
        exit 1
    fi
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
        echo "demo: the simulated unit is not listening after 10 seconds" >&2
        stop_sim
        exit 1
    fi
    sleep 0.1
done

"$program"
rc=$?
stop_sim
exit "$rc"
