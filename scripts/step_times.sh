# Sourced by the set-up, build and test scripts: `step_done NAME` prints how long the step since the previous
# step_done (or since this file was sourced) took, in wall-clock time and in CPU time of every process the script
# ran and waited for, as "== NAME took 42 s (97 s of CPU)". Longer steps read "took 3 min 05 s".

# The wall clock in whole seconds; tests replace it.
step_clock() {
    echo "$SECONDS"
}

# Sets step_children_cpu to the user plus system seconds of every child process that has ended so far. The builtin
# has to run in this shell, not in a command substitution (a subshell counts only its own children), so it writes
# to a file; its second line holds the children's times.
step_read_children_cpu() {
    local file
    file=$(mktemp)
    times >"$file"
    step_children_cpu=$(awk 'NR == 2 {
        total = 0
        for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); total += t[1] * 60 + t[2] }
        printf "%d\n", total
    }' "$file")
    rm -f "$file"
}

step_duration() {
    local seconds=$1
    if [ "$seconds" -lt 60 ]; then
        echo "$seconds s"
    else
        printf '%d min %02d s\n' $((seconds / 60)) $((seconds % 60))
    fi
}

step_start=$(step_clock)
step_read_children_cpu
step_cpu=$step_children_cpu

step_done() {
    local now
    now=$(step_clock)
    step_read_children_cpu
    echo "== $1 took $(step_duration $((now - step_start))) ($(step_duration $((step_children_cpu - step_cpu))) of CPU)"
    step_start=$now
    step_cpu=$step_children_cpu
}
