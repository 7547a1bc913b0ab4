# The simulated kernel, for the stand-ins that talk to it (kextload,
# kextunload, kextstat; pkgutil for privileged): the list of loaded kexts is
# /.sim/kernel/loaded (one bundle identifier a line); every load and unload
# is appended to /.sim/kernel/log. Laid in the root as /.sim-lib/kernel.sh.

# The stand-ins' own helpers (grep, sed, mv of the list) are the host's,
# whatever PATH their caller had: a decoy planted in that PATH must see only
# what the tool itself runs.
PATH=/.host-usr/bin

loaded_list=/.sim/kernel/loaded
kernel_log=/.sim/kernel/log

privileged() { # root, as sudo makes it; with one user in the namespace, sudo's mark,
    # or a fleet agent's (a script it runs as root: SIM_AS_ROOT)
    if [[ -e /.sim/config/one-user ]]; then [[ -n ${SUDO_UID-}${SIM_AS_ROOT-} ]]; else ((EUID == 0)); fi
}

bundle_id() { # bundle_id KEXT: CFBundleIdentifier of its Info.plist
    sed -n '/<key>CFBundleIdentifier<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p;q}' "$1/Contents/Info.plist" 2>/dev/null
}

is_loaded() {
    grep -qxF -- "$1" "$loaded_list" 2>/dev/null
}

wait_for_sigint_if_asked() { # TOOL PATH: the command the scenario interrupts with ^C
    if [[ -e /.sim/config/sigint-during && $(cat /.sim/config/sigint-during) == "$1 $2" ]]; then
        : >/.sim/kernel/waiting-for-sigint
        sleep 30
    fi
}
