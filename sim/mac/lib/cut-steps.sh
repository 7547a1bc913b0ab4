# The cut protocol: cutting a run short, as a power loss or kill -9 would.
# Sourced by the stand-ins that can be cut part way (sim/mac/cut, pkgutil);
# laid in the root as /.sim-lib/cut-steps.sh.
PATH=/.host-usr/bin

# /bin/sh numbers the
# texts (SIM_TEXT); /.sim/config/cut holds "K" (stop just before text K) or
# "K J" (stop text K after its J-th step: a file whose mode it set, an entry
# it removed or copied, a receipt file it removed). Then the tool's whole
# process group is killed with SIGKILL. /.sim/config/count-steps only counts
# the steps of each text, into /.sim/record/steps.
step() {
    [[ -n ${SIM_TEXT-} ]] || return 0
    if [[ -e /.sim/config/count-steps ]]; then echo "$SIM_TEXT" >>/.sim/record/steps; return 0; fi
    [[ -e /.sim/config/cut ]] || return 0
    local k j done_steps
    read -r k j </.sim/config/cut
    [[ -n $j && $k == "$SIM_TEXT" ]] || return 0
    echo . >>/.sim/record/cut-steps
    done_steps=$(wc -l </.sim/record/cut-steps)
    if ((done_steps >= j)); then kill -KILL 0; fi
}

steps_matter() { # whether this text's steps are counted or may be cut short
    [[ -n ${SIM_TEXT-} ]] || return 1
    [[ -e /.sim/config/count-steps ]] && return 0
    [[ -e /.sim/config/cut ]] || return 1
    local k j
    read -r k j </.sim/config/cut
    [[ -n $j && $k == "$SIM_TEXT" ]]
}
