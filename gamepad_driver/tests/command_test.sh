#!/usr/bin/env bash
# Tests the program behind scripts/run, given its path.
set -euxo pipefail
program=$1

output=$("$program")
[[ $output == *Skipping*announced*connected*/input/a/click*true*/joystick_left/x*+0.500*disconnected*' connected'* ]]

# Job control keeps the shell from starting the background program with SIGINT ignored.
set -m
coproc watcher { exec "$program" --watch 2>&1; }
id=$watcher_PID
grep -q Watching <&"${watcher[0]}"
kill -INT "$id"
wait "$id"

expect_one_line() {
    local pattern=$1 message
    message=$("$program" "${@:2}" 2>&1) && return 1
    [[ $message == *"$pattern"* && $message != *$'\n'* ]]
}
expect_one_line "bad option '--loud'" --loud
expect_one_line "cannot load the driver" --driver /dev/null
