#!/usr/bin/env bash
# The simulated Mac, inside: runs in the private user and mount namespace
# that sim/simulate made, as its root. It owns the root and its mounts (the
# host's /usr read-only, /dev, /proc, the preloaded uname, the setuid sudo on
# a tmpfs of its own), lays the Mac for each run from the verbs of
# sim/lib/verbs.sh, runs the tool as the administrator would, and dumps
# what a run can change. Everything it writes is under the scratch folder
# --work; nothing it mounts outlives the namespace.
#
#   inside.sh SETTINGS-FILE   (written by sim/simulate: its variables)
# The scenario's Mac is $work/expected/mac (split by sim/simulate). With
# mode cut, each line of the file $cuts, "K", "K:J" or "count" and perhaps a file of
# commands, is one run cut short (sim/mac/cut) and then run again to its end,
# in a Mac laid anew, its states in $work/cuts/K or $work/cuts/K.J; "count" runs
# it once, whole, counting each text's steps, into $work/actual; the commands,
# one a line, are what the administrator then types.
set -euo pipefail
trap 'echo "simulate (inside): stopped at line $LINENO: $BASH_COMMAND" >&2' ERR
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
sim=$(dirname "$here")
. "$here/verbs.sh"

# Its settings, as sim/simulate wrote them (the one place that parses them):
# work, tool, check_script, preload (what every process of the Mac has
# preloaded: its uname, the locks of verb flags, the exec of a Mach-O),
# sip_shim, loader (for a Mach-O tool: the Mac's loader),
# plistbuddy (the Mac's /usr/libexec/PlistBuddy), mac_find and mac_sh (its
# /usr/bin/find and /bin/sh), sudo_helper, packages
# (the build's flat packages, which script mode installs), tool_given,
# users (one or two), vendor_id, many_kexts, mode (show, check, advice,
# bench, bench-check, cut, script, fleet), bench_runs, replay, script,
# script_args, fleet, command, cuts.
cut="" recovery=""
# shellcheck source=/dev/null
. "$1"
umask 022
W=$work R=$work/root
tool_name=$(basename "$tool") # the build names the binary

make_root() { # the root's fixed part, once a namespace
    mkdir "$R" # never an existing folder: the mounts below must land in a fresh one
    mkdir -p "$R"/{usr,dev,proc,etc,.sim-setuid,.host-usr}
    ln -s usr/lib "$R/lib" && ln -s usr/lib64 "$R/lib64"
    # The host's /usr as it is, read-only, for the stand-ins' own use: the
    # Mac's /usr (below) has stand-ins where a Mac has its commands.
    mount --rbind /usr "$R/.host-usr" && mount -o remount,bind,ro "$R/.host-usr"
    mount --rbind /dev "$R/dev"
    mount --rbind /proc "$R/proc"
    # In every process of the Mac: its uname, its locks (verb flags), and
    # the exec that starts a Mach-O as a Mac would, in the Mac's loader
    # (where there is one: a build that runs its own ELF has none).
    cp "$preload" "$R/etc/mac_preload.so" && echo /etc/mac_preload.so >"$R/etc/ld.so.preload"
    if [[ -n $sip_shim ]]; then cp "$sip_shim" "$R/etc/sip_eperm.so"; fi
    if [[ -n $loader ]]; then mkdir -p "$R/.sim-lib" && cp "$loader" "$R/.sim-lib/macho-loader"; fi
    cp -RP /etc/alternatives "$R/etc/" # awk and friends are links through it
    accounts other
    printf '%s\n' 'wheel:*:0:root' 'staff:*:20:root,admin' 'admin:*:80:root,admin' >"$R/etc/group"
    # sudo really switches to root: a setuid-root program, on a file system
    # that exists only in this namespace, so that no user of the host can
    # reach it.
    mount -t tmpfs -o mode=755,size=1m tovi-setuid "$R/.sim-setuid"
    cp "$sudo_helper" "$R/.sim-setuid/sudo"
    # The stand-ins' shared code: the simulated kernel, the cut protocol.
    mkdir -p "$R/.sim-lib" && cp "$sim/mac/lib/"* "$sim/../cmake/flat_package.py" "$R/.sim-lib/"
    chown 0:0 "$R/.sim-setuid/sudo" && chmod 4755 "$R/.sim-setuid/sudo"
    # The stand-ins that a Mac keeps in /usr, laid over the host's /usr
    # (once, for all the Macs of a namespace).
    if [[ ! -d $W/.usr-mac ]]; then
        mkdir "$W/.usr-mac"
        cp -RP "$sim/mac/usr/." "$W/.usr-mac/"
        mkdir -p "$W/.usr-mac/libexec" && cp "$plistbuddy" "$W/.usr-mac/libexec/PlistBuddy"
        cp "$mac_find" "$W/.usr-mac/bin/find"
        ln -s /.sim-setuid/sudo "$W/.usr-mac/bin/sudo"
        # The Mac's awk is the one true awk (BWK's), which refuses some of
        # what mawk and gawk take (a line end in a -v value, for one).
        if [[ -x /usr/bin/original-awk ]]; then ln -s /.host-usr/bin/original-awk "$W/.usr-mac/bin/awk"; fi
    fi
}

accounts() { # accounts NAME: the Mac's users, the other one (502) named NAME (other, or verb other-name's)
    printf '%s\n' 'root:*:0:0:System Administrator:/var/root:/bin/sh' 'admin:*:501:20:Administrator:/Users/admin:/bin/sh' \
        "$1:*:502:20:Other User:/Users/other:/bin/sh" >"$R/etc/passwd"
}

# The Mac's /usr: its stand-ins over the host's /usr, and what a run or the
# verbs change in a layer of the scratch folder's own, laid anew each
# time; nothing reaches the host's /usr. /usr/local is the Mac's own, empty
# but for bin, which the administrator owns, as on a Mac with Homebrew.
lay_usr() { # lay_usr [LAID]: anew, or as a Mac laid before left it (keep_laid_mac)
    while mountpoint -q "$R/usr"; do umount -R "$R/usr"; done
    local beside laid=${1-}
    beside=$(dirname "$R")
    rm -rf "${beside:?}/.usr-changes" "${beside:?}/.usr-work" "${beside:?}/.usr-local"
    mkdir "$beside/.usr-work"
    if [[ -n $laid ]]; then cp -a "$laid/.usr-changes" "$laid/.usr-local" "$beside/"; else mkdir "$beside/.usr-changes"; fi
    mount -t overlay tovi-usr -o "lowerdir=$W/.usr-mac:/usr,upperdir=$beside/.usr-changes,workdir=$beside/.usr-work,userxattr" "$R/usr"
    if [[ -z $laid ]]; then
        # A Mac has these in /bin alone (Debian's merged /usr has them here
        # too): with /usr/bin first in PATH, they must not be found here.
        rm -f "$R/usr/bin/"{chmod,rm,ln,ls,mv,sh}
        # /usr/local is a folder of the scratch folder's own over the host's.
        mkdir -p "$beside/.usr-local/bin"
        [[ $users == one ]] || chown 501:20 "$beside/.usr-local/bin"
    fi
    mount --bind "$beside/.usr-local" "$R/usr/local"
}

# The overlay makes its work folder mode 000, which the host's user, if not
# root, could then not remove: opened up again when this script ends, however.
finish_usr() {
    find "$W" -maxdepth 3 -name .usr-work -type d -exec chmod -R u+rwX {} + 2>/dev/null || true
}
trap finish_usr EXIT

# The Mac itself, laid anew for each run; none of these is a mount point.
mac_parts=(System Library tovi_temp Users bin sbin tmp private var .sim)

lay_mac() {
    local part mounted
    detach_images
    # From the mount table, read once: a process a part would cost each cut.
    mounted=$(awk '{print $5}' /proc/self/mountinfo)
    mounted=$(printf '%b' "$mounted") # its \040 and the like, as the path has them
    for part in "${mac_parts[@]}"; do
        if [[ $'\n'$mounted$'\n' == *$'\n'"$R/$part"$'\n'* ]]; then echo "simulate: $R/$part is a mount point" >&2; exit 2; fi
    done
    (cd "$R" && rm -rf "${mac_parts[@]}")
    # The cuts lay one scenario's Mac some hundred times: after the first,
    # a copy of it, in a few processes where the verbs take some three
    # hundred. A Mac whose verbs keep inode numbers (acl, flags) is laid
    # anew each time.
    if [[ -d $W/.laid ]]; then
        lay_usr "$W/.laid"
        cp -a "$W/.laid/mac/." "$R/"
    else
        lay_mac_anew
        if [[ $mode == cut ]] && ! grep -qE '^(acl|flags|image) ' "${mac_file:-$W/expected/mac}"; then keep_laid_mac; fi
    fi
    # Following the check's advice, the administrator runs the uninstaller
    # from a folder of root's, as the README's "Get it" has them install it;
    # with typed-in, and when finishing an interrupted run as the README's
    # "Run it" does, the check and its advice are run and typed there too.
    admin_cwd=/Users/admin
    [[ $mode == cut ]] && admin_cwd=/Library/Management/tv55310
    if [[ -f $R/.sim/config/typed-in ]]; then admin_cwd=$(cat "$R/.sim/config/typed-in"); fi
    set_as_admin
    clear_records
}

keep_laid_mac() { # the Mac as laid, and its /usr's layer, for lay_mac to copy
    local beside part parts=()
    beside=$(dirname "$R")
    for part in "${mac_parts[@]}"; do [[ ! -e $R/$part ]] || parts+=("$part"); done
    mkdir -p "$W/.laid/mac"
    cp -a "$beside/.usr-changes" "$beside/.usr-local" "$W/.laid/"
    (cd "$R" && cp -a "${parts[@]}" "$W/.laid/mac/")
}

lay_mac_anew() {
    lay_usr
    mkdir -p "$R"/{private/tmp,bin,sbin,var/root,var/db/receipts,Users/Shared} "$R"/.sim/{config,kernel,record}
    ln -s private/tmp "$R/tmp"
    chmod 1777 "$R/private/tmp" "$R/.sim/record" "$R/Users/Shared"
    # The clock that sim/mac/usr/bin/date reads: 2026-12-21 07:50 UTC.
    echo 1797839400 >"$R/.sim/kernel/clock"
    printf '%s\n' com.apple.driver.AppleUSBEthernet "$vendor_id" >"$R/.sim/config/adapter-drivers"
    # Each command where a Mac has it: find, stat, grep, touch, sudo and
    # csrutil in /usr/bin, pkgutil in /usr/sbin, these in /bin and /sbin.
    cp "$sim/mac/bin/"* "$R/bin/" && cp "$sim/mac/sbin/"* "$R/sbin/" && cp "$mac_sh" "$R/bin/sh"
    local name
    for name in rm ln mv; do ln -s "/.host-usr/bin/$name" "$R/bin/$name"; done
    if [[ $mode == cut ]]; then cp -f --remove-destination "$sim/mac/cut/"* "$R/bin/"; fi
    : >"$R/.sim/kernel/loaded" && : >"$R/.sim/kernel/log"
    [[ $users == two ]] || : >"$R/.sim/config/one-user"
    accounts other
    apply "$sim/base.mac"
    # Every Mac has its release's owners and modes (TOVI_SIM_STANDARD_MODES=0: not).
    if [[ ${TOVI_SIM_STANDARD_MODES-1} == 1 ]]; then
        standard_modes "$(sed -n 's/^release  *//p' "$R/.sim/kernel/release" "${mac_file:-$W/expected/mac}" | tail -n 1)"
    fi
    # A fleet tool's script finds the uninstaller where its package put it;
    # the scenario may change that too.
    if [[ $mode == script ]]; then lay_management_folder; fi
    apply "${mac_file:-$W/expected/mac}"
    if ((many_kexts > 0)); then apply_many_kexts "$many_kexts"; fi
    # csrutil came with 10.11 (kernel 15).
    local major
    major=$(cut -d . -f 1 "$R/.sim/kernel/release")
    [[ $major =~ ^[0-9]+$ ]] && ((major >= 15)) || rm -f "$R/usr/bin/csrutil"
    cp "$tool" "$R/Users/admin/$tool_name"
    cp "$check_script" "$R/Users/admin/tv55310-check"
    [[ $users == one ]] || chown -R 501:20 "$R/Users/admin"
    [[ $mode == advice || $mode == cut ]] && lay_root_copy /Library/Management/tv55310
    if [[ -f $R/.sim/config/typed-in ]]; then lay_root_copy "$(cat "$R/.sim/config/typed-in")"; fi
    return 0
}

# lay_root_copy FOLDER: the tool and the check in FOLDER, root's alone. A
# folder the scenario laid (typed-in /tmp, say) keeps its owner and mode, and
# a name it laid there in the tool's place (another user's hard link) stays.
lay_root_copy() {
    if [[ ! -e $R$1 ]]; then mkdir -p "$R$1" && chown 0:0 "$R$1" && chmod 755 "$R$1"; fi
    if [[ ! -e $R$1/$tool_name && ! -L $R$1/$tool_name ]]; then cp "$tool" "$R$1/$tool_name" && chown 0:0 "$R$1/$tool_name"; fi
    cp "$check_script" "$R$1/tv55310-check" && chown 0:0 "$R$1/tv55310-check"
}

clear_records() {
    local record records=()
    for record in commands positions steps cut-steps decoys foreign plistbuddy; do
        : >"$R/.sim/record/$record" && records+=("$R/.sim/record/$record")
    done
    chmod 666 "${records[@]}"
    : >"$R/.sim/kernel/log"
}

apply_many_kexts() { # apply_many_kexts N: N more kexts in /S/L/E, N/4 in /Library/Extensions
    if [[ ! -d $W/many ]]; then ( # laid once, copied into each run's Mac
        R=$W/many
        mkdir -p "$R/.sim/kernel" "$R/.sim/config" "$R/var/db/receipts"
        for ((i = 1; i <= $1; i++)); do echo "kext /System/Library/Extensions/Sim$i.kext com.example.sim$i"; done >"$W/many.mac"
        for ((i = 1; i <= $1 / 4; i++)); do echo "kext /Library/Extensions/Third$i.kext com.example.third$i"; done >>"$W/many.mac"
        apply "$W/many.mac"
        rm -rf "${R:?}/.sim" "${R:?}/var"
    ) fi
    cp -a "$W/many/." "$R/"
}

dump() { # dump DIR: the parts of the simulated Mac that a run can change
    mkdir -p "$1"
    (
        cd "$R"
        for top in System/Library/Extensions Library/Extensions tovi_temp "Users/Shared/Relocated Items"; do
            if [[ -e $top ]]; then LC_ALL=C find "$top" -printf '%y %m /%p\t%l\t%U:%G\n'; fi
        done
    ) | sed -e 's/\t0:0$//' -e 's/\t\([0-9]*:[0-9]*\)$/ (owner \1)/' -e 's/\t\( (owner\|$\)/\1/' -e 's/\t/ -> /' |
        LC_ALL=C sort -t ' ' -k 3 >"$1/tree"
    (cd "$R/var/db/receipts" && LC_ALL=C ls) >"$1/receipts"
    LC_ALL=C sort "$R/.sim/kernel/loaded" >"$1/loaded"
    cp "$R/.sim/kernel/log" "$1/kernel-log"
    # Whether the kernel answers at all (verb kextstat), for the Fleet query.
    if [[ -f $R/.sim/config/kextstat ]]; then cp "$R/.sim/config/kextstat" "$1/kextstat"; fi
    # Where a copy of the system's own kext stands (set aside by the check's
    # commands too), what its regular files hold: whether one copy is still
    # whole.
    # Each copy is known by its identifier, wherever it was moved or renamed,
    # inside another kext too; its files are listed without the copies
    # nested in it.
    # A copy is known by its executable too, as the Mac laid it: another
    # user may have written another Info.plist over its own.
    local place
    (cd "$R" && find System Library tovi_temp Users private var \( -path '*.kext/Contents/Info.plist' -type f \
        -exec grep -l '<string>com.apple.driver.AppleUSBEthernet</string>' {} + \) -o \( -path '*.kext/Contents/MacOS/AppleUSBEthernet' \
        -type f -exec grep -l 'Mach-O of com.apple.driver.AppleUSBEthernet' {} + \) 2>/dev/null || true) |
    sed 's,/Contents/Info\.plist$,,; s,/Contents/MacOS/AppleUSBEthernet$,,' | LC_ALL=C sort -u |
    while IFS= read -r place; do
        [[ -d $R/$place && ! -L $R/$place ]] || continue
        (cd "$R/$place" && LC_ALL=C find . -path './*/*.kext' -prune -o -type f -exec sha256sum {} + | sed "s|^|/$place\t|")
    done | LC_ALL=C sort >"$1/system-kext-files"
}

mac_tree() { # mac_tree FILE: every entry of the Mac outside the harness (type, mode, owner, a file's size, a link's target)
    (
        cd "$R"
        local top
        for top in Applications Library System Users private tmp tovi_temp usr/local var; do
            [[ -e $top ]] || continue
            LC_ALL=C find "$top" \( -type d -printf '%y %m %U:%G /%p\n' \) -o -printf '%y %m %U:%G %s /%p -> %l\n'
        done
    ) | sed 's/ -> $//' | LC_ALL=C sort -k 4 >"$1"
}

# How the administrator starts a program in the simulated Mac: a clean
# environment, from the home folder, with the default PATH of a Mac (from
# /etc/paths) unless the scenario gives another; with two users, as uid 501
# (staff, admin).
mac_default_path=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin
admin_cwd=/Users/admin
set_as_admin() { # as_admin, for the Mac at $R, in $admin_cwd
    as_admin=(/usr/sbin/chroot)
    [[ $users == two ]] && as_admin+=(--userspec=501:20 --groups=20,80)
    as_admin+=("$R" /usr/bin/env -i -C "$admin_cwd"
        PATH="$mac_default_path" HOME=/Users/admin USER=admin LOGNAME=admin
        SHELL=/bin/sh LC_ALL=C TERM="${TERM:-dumb}"
        ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"})
}
set_as_admin

run_tool() { # run_tool OUT-DIR: the tool as the administrator starts it
    local out=$1 args=() launcher=() status
    [[ -f $R/.sim/config/arguments ]] && mapfile -t args <"$R/.sim/config/arguments"
    # A parent that left SIGCHLD ignored; perl's IGNORE is a real SIG_IGN,
    # which exec keeps.
    [[ -e $R/.sim/config/sigchld-ignored ]] && launcher=(/usr/bin/perl -e '$SIG{CHLD} = "IGNORE"; exec @ARGV or die')
    local path=$mac_default_path
    [[ -f $R/.sim/config/path ]] && path=$(cat "$R/.sim/config/path")
    local run=("${as_admin[@]}" PATH="$path" "${launcher[@]}" "./$tool_name" "${args[@]}")
    mkdir -p "$out"
    if [[ $mode == cut ]]; then
        # Its own session and process group, which a cut kills whole.
        # (bash's "Killed" notice is not the tool's output.)
        set +e; { /usr/bin/setsid -w "${run[@]}" </dev/null >"$out/stdout" 2>"$out/stderr"; } 2>/dev/null; status=$?; set -e
    elif [[ -e $R/.sim/config/sigint-during ]]; then
        # The tool leads its own process group with the default dispositions,
        # as a job started from a terminal does (job control on: a plain
        # background job would start with SIGINT ignored); the interrupt goes
        # to that whole group, as ^C would.
        set +e -m
        "${run[@]}" </dev/null >"$out/stdout" 2>"$out/stderr" &
        local pid=$! waited=0
        until [[ -e $R/.sim/kernel/waiting-for-sigint ]] || ((waited > 200)); do sleep 0.05; ((waited += 1)); done
        kill -INT -- "-$pid" 2>/dev/null
        wait "$pid"; status=$?
        set -e +m
    elif [[ $mode == show || -e $R/.sim/config/output-combined ]]; then
        set +e; "${run[@]}" </dev/null >"$out/terminal" 2>&1; status=$?; set -e
    else
        set +e; "${run[@]}" </dev/null >"$out/stdout" 2>"$out/stderr"; status=$?; set -e
    fi
    echo "$status" >"$out/exit"
    cp "$R/.sim/record/commands" "$out/commands"
    cp "$R/.sim/record/positions" "$out/positions"
    cp "$R/.sim/record/decoys" "$out/decoys"
}

lay_management_folder() { # the tool and the check where the fleet recipes' package puts them
    # As the agents install them: the build's packages, by the Mac's
    # installer, as root (with one user in the namespace, sudo's mark).
    # A tool given with --tool is not the packages' own: it is copied there.
    if [[ -n $packages && -z $tool_given ]]; then
        local package one_user=()
        [[ $users == one ]] && one_user=(SUDO_UID=0)
        for package in ${packages//,/ }; do
            cp "$package" "$R/tmp/" && chmod 644 "$R/tmp/${package##*/}"
            /usr/sbin/chroot "$R" /usr/bin/env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME=/var/root "${one_user[@]}" \
                /usr/sbin/installer -pkg "/tmp/${package##*/}" -target / >>"$R/.sim/record/installer" 2>&1 ||
                { cat "$R/.sim/record/installer" >&2; echo "simulate: the Mac's installer refused ${package##*/}" >&2; exit 2; }
            rm -f "$R/tmp/${package##*/}"
        done
    else
        mkdir -p "$R/Library/Management/tv55310"
        cp "$tool" "$check_script" "$R/Library/Management/tv55310/"
    fi
    # The Jamf agent's binary, where Jamf Pro installs it (root's): it
    # records what it was asked ("recon": an inventory update).
    mkdir -p "$R/usr/local/jamf/bin"
    printf '%s\n' '#!/usr/bin/bash' 'echo "$*" >>/.sim/record/jamf' >"$R/usr/local/jamf/bin/jamf"
    chown -R 0:0 "$R/usr/local/jamf" && chmod 755 "$R/usr/local/jamf" "$R/usr/local/jamf/bin" "$R/usr/local/jamf/bin/jamf"
}

# A minute goes by before each check: the clock moves on, and the kernel's
# autounload unloads a driver whose adapter is not attached (about a minute
# after it loaded), so the next check sees it gone.
a_minute_passes() {
    echo $(($(cat "$R/.sim/kernel/clock") + 60)) >"$R/.sim/kernel/clock"
    [[ $(cat "$R/.sim/kernel/adapter" 2>/dev/null) == none ]] || return 0
    local id
    while IFS= read -r id; do
        grep -qxF -- "$id" "$R/.sim/kernel/loaded" || continue
        grep -vxF -- "$id" "$R/.sim/kernel/loaded" >"$R/.sim/kernel/loaded.new" || true
        mv -f "$R/.sim/kernel/loaded.new" "$R/.sim/kernel/loaded"
        echo "autounload $id" >>"$R/.sim/kernel/log"
    done <"$R/.sim/config/adapter-drivers"
}

run_check() { # run_check OUT-FILE: the check, as the administrator runs it after a run
    # Its lines and exit status as the Macs' /bin/sh (bash 3.2 as sh) gives
    # them; dash and bash --posix must give the very same, or the difference
    # is written below them.
    local out=$1 status shell other decoys_before functions=() name
    mkdir -p "$(dirname "$out")"
    a_minute_passes
    decoys_before=$(wc -l <"$R/.sim/record/decoys")
    # A function the administrator's shell exports, as bash passes it on
    # (and bash as sh takes it in): it must not run in place of a command.
    if [[ -f $R/.sim/config/exported-functions ]]; then
        local body
        local -A bodies=()
        while IFS=$'\t' read -r name body; do bodies[$name]=$body; done <"$R/.sim/config/exported-functions"
        for name in "${!bodies[@]}"; do
            body=${bodies[$name]}
            functions+=("BASH_FUNC_$name%%=() { echo \"an exported function $name ran\" >>/.sim/record/foreign; ${body:+$body;} }")
        done
    fi
    # Variables the administrator's environment holds (verb check-env).
    local environment=()
    [[ -f $R/.sim/config/check-env ]] && mapfile -t environment <"$R/.sim/config/check-env"
    functions+=("${environment[@]}")
    set +e
    # Through its own first line, as "./tv55310-check" starts it. Each run
    # is timed, and the longest kept, for a row of check_advice that gives
    # the check a time limit.
    local start=$EPOCHREALTIME took longest=0
    "${as_admin[@]}" "${functions[@]}" ./tv55310-check a b c </dev/null >"$out" 2>&1
    status=$?
    longest=$(elapsed "$start")
    set -e
    echo "(exit status $status)" >>"$out"
    # As the docs start it, "/bin/sh -p FILE", with the other shells.
    # (Not at each of the hundreds of cuts: the scenarios cover the shells.)
    local shells=("/usr/bin/dash -p" "/usr/bin/bash --posix -p")
    [[ $mode == cut ]] && shells=()
    for shell in "${shells[@]}"; do
        set +e
        start=$EPOCHREALTIME
        # shellcheck disable=SC2086 # the shell and its option
        other=$("${as_admin[@]}" "${functions[@]}" $shell ./tv55310-check a b c </dev/null 2>&1; echo "(exit status $?)")
        took=$(elapsed "$start")
        ((took <= longest)) || longest=$took
        set -e
        if [[ $other != "$(cat "$out")" ]]; then
            { echo "under $shell instead:"; printf '%s\n' "$other"; } >>"$out"
        fi
    done
    [[ $mode != advice ]] || echo "$longest" >"$out.us"
    # A decoy planted in the administrator's PATH must not run for the check either.
    tail -n "+$((decoys_before + 1))" "$R/.sim/record/decoys" >>"$out"
}

bench() { # bench N: timings, peak memory and heap of the tool, into $W/bench
    local i start tool_times=() floor_times=()
    cp "$replay" "$R/etc/shell_replay"
    for ((i = 0; i < $1; i++)); do
        lay_mac
        start=$EPOCHREALTIME
        "${as_admin[@]}" "./$tool_name" </dev/null >/dev/null 2>&1
        tool_times+=("$(elapsed "$start")")
        cp "$R/.sim/record/commands" "$W/replay"
        lay_mac
        cp "$W/replay" "$R/etc/replay"
        start=$EPOCHREALTIME
        "${as_admin[@]}" /etc/shell_replay /etc/replay </dev/null >/dev/null 2>&1
        floor_times+=("$(elapsed "$start")")
    done
    mkdir -p "$W/bench"
    printf '%s\n' "${tool_times[@]}" >"$W/bench/tool-us"
    printf '%s\n' "${floor_times[@]}" >"$W/bench/floor-us"
    wc -l <"$W/replay" >"$W/bench/texts"
    # Peak memory: each /bin/sh reads its parent's (the tool's) high-water
    # mark while the tool waits for it; after its last command the tool only
    # returns.
    lay_mac
    : >"$R/.sim/config/measure-peak"
    : >"$R/.sim/record/peak" && chmod 666 "$R/.sim/record/peak"
    "${as_admin[@]}" "./$tool_name" </dev/null >/dev/null 2>&1
    sort -n "$R/.sim/record/peak" | tail -n 1 >"$W/bench/peak-kib"
    # Heap: valgrind on the tool's own process only; its commands run natively.
    lay_mac
    # A Mach-O runs in the loader's process, which valgrind then follows.
    local through=()
    [[ -n $loader && $(od -An -tx1 -N4 "$tool" | tr -d ' ') == cffaedfe ]] && through=(/.sim-lib/macho-loader)
    "${as_admin[@]}" /usr/bin/valgrind --trace-children=no --leak-check=full --show-leak-kinds=all \
        --run-libc-freeres=no --num-callers=12 "${through[@]}" "./$tool_name" \
        </dev/null >/dev/null 2>"$W/bench/valgrind" ||
        # Valgrind gives up on some builds' debug information (clang 14's
        # DWARF 5): the heap is then not known, which its file says; the
        # times and the peak stand.
        echo "(valgrind exited $?: the heap is not known for this build)" >>"$W/bench/valgrind"
}

elapsed() { # microseconds since $1 (an $EPOCHREALTIME)
    local now=$EPOCHREALTIME
    echo $(((${now//[.,]/} - ${1//[.,]/})))
}

# What the Mac holds at a cut, every entry and every file's bytes, but the
# records of the run that was cut (cleared before the next one): two cuts
# with the same print leave the same Mac, and the rest of each is the same.
mac_print() {
    local beside part parts=()
    beside=$(dirname "$R")
    for part in "${mac_parts[@]}"; do [[ ! -e $R/$part ]] || parts+=("$part"); done
    {
        (cd "$R" && LC_ALL=C find "${parts[@]}" -path .sim/record -prune -o -printf '%y %m %U:%G %s %p\t%l\n' | LC_ALL=C sort)
        (cd "$beside" && LC_ALL=C find .usr-changes .usr-local -printf '%y %m %U:%G %s %p\t%l\n' | LC_ALL=C sort)
        (cd "$R" && LC_ALL=C find "${parts[@]}" -path .sim/record -prune -o -type f -print0 | LC_ALL=C sort -z |
            xargs -0 -r sha256sum)
    } | sha256sum
}
alike_print="" alike_out="" alike_recovery=""

cut_and_run_again() { # cut_and_run_again OUT: the run cut short as $cut says, then again to its end
    local O=$1
    if [[ $cut == count ]]; then
        : >"$R/.sim/config/count-steps"
        run_tool "$O/actual"
        cp "$R/.sim/record/steps" "$O/actual/steps"
        rm "$R/.sim/config/count-steps"
        dump "$O/actual"
        return
    fi
    echo "${cut/:/ }" >"$R/.sim/config/cut"
    run_tool "$O/at-cut"
    rm "$R/.sim/config/cut"
    dump "$O/at-cut"
    # A cut that leaves the Mac as the cut before it did (after a probe, which
    # changes nothing) ends as it did: its checks, second run and commands
    # typed are taken from it. Only where the Mac is copied as laid (no ACL
    # entries or locks, which the print does not see).
    local print=""
    if [[ -d $W/.laid ]]; then print=$(mac_print); fi
    if [[ -n $print && $print == "$alike_print" && $recovery == "$alike_recovery" && -d $alike_out/actual ]]; then
        cp -a "$alike_out/at-cut/check" "$O/at-cut/check"
        cp -a "$alike_out/actual" "$O/actual"
        [[ ! -d $alike_out/recovered ]] || cp -a "$alike_out/recovered" "$O/recovered"
        basename "$alike_out" >"$O/alike"
        return
    fi
    alike_print=$print alike_out=$O alike_recovery=$recovery
    run_check "$O/at-cut/check"
    clear_records
    run_tool "$O/actual"
    dump "$O/actual"
    run_check "$O/actual/check"
    local typed=$recovery
    if [[ $recovery == +check ]]; then
        # The commands the check just printed, typed on the Mac as it is: the
        # same as laying it again to type them, in a third of the processes.
        typed=$O/actual/check-commands
        sed -n 's/^    //p' "$O/actual/check" >"$typed"
        [[ -s $typed ]] || typed=""
    fi
    if [[ -n $typed ]]; then
        # What the administrator types to finish the job, each line as typed
        # at the prompt in the home folder.
        local line
        mkdir -p "$O/recovered"
        while IFS= read -r line; do
            [[ -n $line ]] || continue
            "${as_admin[@]}" /bin/sh -c "$line" </dev/null >>"$O/recovered/output" 2>&1 || echo "(status $? of: $line)" >>"$O/recovered/output"
        done <"$typed"
        dump "$O/recovered"
        run_check "$O/recovered/check"
    fi
}

plugins_kext() { # plugins_kext: what stands in PlugIns, by its identifier
    # A kext that names Apple's identifier but whose executable (a regular
    # file) is not one the Mac laid for Apple's kext is another's, forged.
    local info=$R/System/Library/Extensions/IONetworkingFamily.kext/Contents/PlugIns/AppleUSBEthernet.kext/Contents/Info.plist
    local exe=${info%/Info.plist}/MacOS/AppleUSBEthernet identifier
    if [[ -f $info ]]; then
        identifier=$(sed -n 's|.*<string>\(.*\)</string>.*|\1|p' "$info" | head -n 1)
        if [[ -z $identifier ]]; then echo "no identifier"
        elif [[ $identifier == com.apple.driver.AppleUSBEthernet && -f $exe && ! -L $exe ]] &&
            ! grep -q 'Mach-O of com.apple.driver.AppleUSBEthernet' "$exe"; then
            echo "$identifier, with an executable that is not Apple's"
        else echo "$identifier"; fi
    else echo nothing; fi
}

# The check's advice, followed: the check as the administrator and as root,
# then, round after round, what it prints typed as the administrator (and
# the uninstaller run when it says to), until it prints nothing to type or
# prints the same commands again. Into $W/advice: admin, root, round-N,
# verdicts (one status a round), repeated (when it did), foreign (what a
# name meant to run).
follow_advice() {
    local round commands previous="" status line
    mkdir -p "$W/advice"
    dump "$W/before"
    plugins_kext >"$W/advice/plugins-before"
    run_check "$W/advice/admin"
    set +e
    local start=$EPOCHREALTIME
    /usr/sbin/chroot "$R" /usr/bin/env -i -C "$admin_cwd" PATH="$mac_default_path" HOME=/var/root USER=root \
        LOGNAME=root SHELL=/bin/sh LC_ALL=C ./tv55310-check </dev/null >"$W/advice/root" 2>&1
    echo "(exit status $?)" >>"$W/advice/root"
    elapsed "$start" >"$W/advice/root.us"
    set -e
    local seen="" undated
    for round in 1 2 3 4 5 6; do
        readme_shell_start
        run_check "$W/advice/round-$round"
        status=$(sed -n 's/^(exit status \([0-9]*\))$/\1/p' "$W/advice/round-$round" | head -n 1)
        echo "$status" >>"$W/advice/verdicts"
        commands=$(sed -n 's/^    //p' "$W/advice/round-$round")
        # The same advice again, but for the time in a dated name, or a 10
        # that the uninstaller's run did not change, goes round for ever.
        undated=$(sed 's/-[0-9]\{8\}T[0-9]\{6\}//g' "$W/advice/round-$round")
        if [[ -n $commands && $(sed 's/-[0-9]\{8\}T[0-9]\{6\}//g' <<<"$commands") == "$previous" ]] ||
            [[ $status == 10 && $undated == "$seen" ]]; then
            echo "$round" >"$W/advice/repeated"; readme_shell_end stop; break
        fi
        [[ -n $commands || $status == 10 ]] || { readme_shell_end stop; break; }
        # Another user, between the check and the typing.
        if [[ -f $R/.sim/config/between ]]; then
            local who
            while IFS=$'\t' read -r who line; do
                if [[ $who == root ]]; then ROUND=$round root_does "$line" || true
                else ROUND=$round user_does "$line" || true; fi
            done <"$R/.sim/config/between"
        fi
        # All of a round typed in one shell, as at a terminal (a cd carries over);
        # while it runs, each sudo it starts runs verb at-sudo's commands first.
        if [[ -n $commands ]]; then
            echo "$round" >"$R/.sim/kernel/typing"
            { echo "\$ $commands" | sed '2,$s/^/  /'
              "${as_admin[@]}" /bin/sh -c "$commands" </dev/null 2>&1 || echo "(status $?)"; } >>"$W/advice/typed"
            rm -f "$R/.sim/kernel/typing"
        fi
        if [[ $status == 10 ]]; then
            echo "\$ cd /Library/Management/tv55310 && ./$tool_name" >>"$W/advice/typed"
            readme_shell_end run
        fi
        readme_shell_end stop
        previous=$(sed 's/-[0-9]\{8\}T[0-9]\{6\}//g' <<<"$commands") seen=$undated
    done
    cp "$R/.sim/record/foreign" "$W/advice/foreign"
    # What stands in PlugIns, by its identifier (and before the advice was
    # typed), and the mode of root's own file that a row may have another
    # user aim a link at.
    plugins_kext >"$W/advice/plugins"
    if [[ -e $R/var/root/secret ]]; then stat -c %a "$R/var/root/secret" >"$W/advice/secret"; fi
    dump "$W/after"
}

# The README's run for a 10 is typed in the shell that went into its folder
# before the check (README: Run it): its folder is the one it went into,
# whatever is renamed in /Library between the check and the typing. So the
# round's shell goes in first, and waits; readme_shell_end run lets it
# start the uninstaller there, stop ends it. (Not by bash's exec, which
# makes ./NAME absolute from $PWD, the name cd was given: the folder now
# at that name. sudo ./NAME, as the README has it, execs it from the
# folder itself.)
readme_shell_start() {
    rm -f "$R/.sim/kernel/readme-go"
    mkfifo -m 644 "$R/.sim/kernel/readme-go"
    "${as_admin[@]}" /bin/sh -c 'cd /Library/Management/tv55310 2>/dev/null || exit 0
        read -r go </.sim/kernel/readme-go
        [ "$go" = run ] && "./$1"' - "$tool_name" </dev/null >>"$W/advice/typed" 2>&1 &
    readme_shell=$!
    # In its folder before the check starts (or gone, where there is none).
    local folder waited=0
    folder=$(readlink -f "$R/Library/Management/tv55310" 2>/dev/null) || folder=''
    while [[ -n $folder ]] && kill -0 "$readme_shell" 2>/dev/null &&
        [[ $(readlink "/proc/$readme_shell/cwd" 2>/dev/null) != "$folder" ]]; do
        ((waited++ < 1000)) || { echo "advice: the README's shell never went into its folder" >&2; exit 2; }
        sleep 0.01
    done
}
readme_shell_end() { # readme_shell_end run|stop
    [[ -n ${readme_shell-} ]] || return 0
    # Opened for reading and writing, the pipe never waits for its reader
    # (which may have found no folder to go into), and keeps what is written
    # until the reader has read it.
    local fd
    exec {fd}<>"$R/.sim/kernel/readme-go"
    echo "$1" >&"$fd"
    wait "$readme_shell" || true
    exec {fd}>&-
    readme_shell='' && rm -f "$R/.sim/kernel/readme-go"
}

bench_check() { # bench_check N: N timed runs of the check, its facts floor and the old floor; N traced
    # The facts floor (bench/facts-floor): each fact the check reads, once,
    # judged not at all; run as the check is, from the same folder.
    local i start floor=/Users/admin/tv55310-facts-floor
    cp "$sim/../bench/facts-floor" "$R$floor" && chmod 755 "$R$floor"
    [[ $users == one ]] || chown 501:20 "$R$floor"
    # The old floor: one bare checksum pass over the copies the check compares.
    local copies=() copy
    for copy in /tovi_temp/AppleUSBEthernet.kext /System/Library/Extensions/IONetworkingFamily.kext/Contents/PlugIns/AppleUSBEthernet.kext; do
        [[ -d $R$copy ]] && copies+=("$copy")
    done
    local check=(./tv55310-check) facts=("$floor" "$vendor_id") sums=(/usr/bin/find "${copies[@]}" -type f -exec cksum {} +)
    ((${#copies[@]})) || sums=()
    mkdir -p "$W/bench"
    : >"$W/bench/check-us" && : >"$W/bench/facts-us" && : >"$W/bench/check-floor-us"
    # One of each in turn, so that the machine's load falls on all three alike.
    for ((i = 0; i < $1; i++)); do
        start=$EPOCHREALTIME
        "${as_admin[@]}" "${check[@]}" </dev/null >"$W/bench/check-output" 2>&1 || true
        elapsed "$start" >>"$W/bench/check-us"
        start=$EPOCHREALTIME
        "${as_admin[@]}" "${facts[@]}" </dev/null >"$W/bench/facts-output" 2>&1 || echo "facts floor: exit $?" >>"$W/bench/facts-output"
        elapsed "$start" >>"$W/bench/facts-us"
        start=$EPOCHREALTIME
        ((${#sums[@]} == 0)) || "${as_admin[@]}" "${sums[@]}" </dev/null >/dev/null 2>&1 || true
        elapsed "$start" >>"$W/bench/check-floor-us"
    done
    # Processes, "MAC ALL" a run (bench/mac-processes), from N runs traced
    # apart from the timed ones (a trace slows each process start).
    : >"$W/bench/check-processes" && : >"$W/bench/facts-processes" && : >"$W/bench/check-floor-processes"
    if ! command -v strace >/dev/null; then
        echo "no strace (apt-get install strace): the processes are not counted" >"$W/bench/processes-unknown"
        return 0
    fi
    for ((i = 0; i < $1; i++)); do
        traced check "${check[@]}"
        traced facts "${facts[@]}"
        if ((${#sums[@]})); then traced check-floor "${sums[@]}"; else echo 0 0 >>"$W/bench/check-floor-processes"; fi
    done
}

# traced NAME COMMAND...: the processes COMMAND, run as the administrator,
# starts, "MAC ALL" (bench/mac-processes), added to $W/bench/NAME-processes;
# how many ran each program, into $W/bench/NAME-programs
traced() {
    local name=$1 trace=$W/bench/trace
    shift
    rm -rf "$trace" && mkdir "$trace"
    strace -ff -qq --seccomp-bpf -o "$trace/t" -e trace=execve,fork,vfork,clone,clone3 -e signal=none \
        "${as_admin[@]}" "$@" </dev/null >/dev/null 2>&1 || true
    bash "$sim/../bench/mac-processes" --programs "$sim/mac" "$trace/t" >"$W/bench/$name-programs"
    head -n 1 "$W/bench/$name-programs" >>"$W/bench/$name-processes"
    sed -i 1d "$W/bench/$name-programs"
    rm -rf "$trace"
}

make_root
if [[ $mode == bench-check ]]; then lay_mac; protect; bench_check "$bench_runs"; exit 0; fi
if [[ $mode == advice ]]; then lay_mac; protect; follow_advice; exit 0; fi
if [[ $mode == bench ]]; then bench "$bench_runs"; exit 0; fi
if [[ $mode == fleet ]]; then
    # Several Macs side by side, each laid from its scenario in
    # $W/macs/NAME (the fleet tool brings the uninstaller); then COMMAND runs here, in the namespace, as its root (a fleet tool's
    # controller), with TOVI_FLEET naming each Mac's root: "NAME=ROOT ...".
    roots=()
    for name in ${fleet//,/ }; do
        R=$W/macs/$name/root mac_file=$W/macs/$name/expected/mac
        make_root
        lay_mac
        protect
        roots+=("$name=$R")
    done
    command_status=0
    TOVI_FLEET="${roots[*]}" bash -c "$command" || command_status=$?
    echo "$command_status" >"$W/command-exit"
    for name in ${fleet//,/ }; do
        R=$W/macs/$name/root
        set_as_admin
        run_check "$W/macs/$name/check-after"
    done
    exit 0
fi
if [[ $mode == script ]]; then
    # As a fleet tool runs its scripts: as root, with no terminal, the tool
    # and the check where its package puts them.
    lay_mac
    cp "$script" "$R/tmp/fleet-script" && chmod 755 "$R/tmp/fleet-script"
    protect
    if [[ -e $R/.sim/config/previous-run ]]; then mode=check run_tool "$W/previous-run"; fi
    run_check "$W/actual/check-before"
    mac_tree "$W/actual/tree-before"
    set +e
    # With one user in the namespace every process is root: the agent's mark
    # says which one runs as root (/.sim-lib/kernel.sh, privileged).
    local_root=()
    [[ $users == two ]] || local_root=(SIM_AS_ROOT=1)
    # shellcheck disable=SC2086 # the arguments, as a fleet tool passes them
    /usr/sbin/chroot "$R" /usr/bin/env -i -C /var/root PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME=/var/root \
        USER=root LOGNAME=root SHELL=/bin/sh LC_ALL=C "${local_root[@]}" /tmp/fleet-script $script_args </dev/null >"$W/actual/script" 2>&1
    echo "(exit status $?)" >>"$W/actual/script"
    set -e
    mac_tree "$W/actual/tree-after"
    run_check "$W/actual/check-after"
    if [[ -s $R/.sim/record/jamf ]]; then cp "$R/.sim/record/jamf" "$W/actual/jamf"; else echo none >"$W/actual/jamf"; fi
    (cd "$R/var/db/receipts" && LC_ALL=C ls) >"$W/actual/receipts"
    cat "$R/Library/Logs/tv55310-uninstall.log" >"$W/actual/log" 2>/dev/null || echo none >"$W/actual/log"
    exit 0
fi
if [[ $mode == cut ]]; then
    # Many cuts in one namespace: making and ending namespaces by the hundred
    # costs the kernel far more than the runs themselves.
    while read -r cut recovery; do
        [[ -n $cut ]] || continue
        out=$W
        [[ $cut == count ]] || out=$W/cuts/${cut/:/.}
        lay_mac
        protect
        dump "$out/before"
        cut_and_run_again "$out"
    done <"$cuts"
    exit 0
fi
lay_mac
protect
if [[ -e $R/.sim/config/previous-run ]]; then
    # A complete run first; the scenario is what the next run finds.
    mode=check run_tool "$W/previous-run"
    clear_records
fi
dump "$W/before"
run_check "$W/actual/check-before"
clear_records
run_tool "$W/actual"
dump "$W/actual"
run_check "$W/actual/check-after"
