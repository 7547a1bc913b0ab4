# The simulated Mac's verbs: what a scenario's "== mac ==" section
# (and sim/base.mac) can say, one verb a line, paths inside the simulated
# root $R. Sourced by sim/lib/inside.sh; everything here runs inside the
# private namespace, as its root.
#
# Verbs that lay files: dir, file, link, chmod, owner, remove, plist, kext,
# system-kext, receipt, decoys, image (a disk image attached over a name),
# standard-modes (the owners and modes the release gives the folders on the way). Verbs that set the Mac's state: release, uname fails,
# loaded, in-use, restricted, protection (none, sip, sealed). Verbs that set
# up the run: plistbuddy-pause (PlistBuddy records each file it opens and
# waits before it does, for another user's swap), other-name (the other user's short name: "root", say, as a
# directory account's may be, uid 502 all the same), exports-function and function-body (for the check), between and
# between-root (another user's, or root's, command each round of sim/advice,
# after the check), at-sudo (another user's command, run when a line of the
# check's advice that the administrator types starts sudo: after its test,
# before its mv), sudo refuses, missing, path, sigint-during, sigchld ignored, output
# combined, arguments, previous-run. What a scenario needs of the machine
# (two-users) is said in its header, which sim/simulate reads.

# Every verb apply knows, for sim/simulate to check a scenario before it runs.
known_verbs=(release uname random dir file link chmod owner remove plist kext system-kext receipt loaded in-use
    adapter kextstat user-does root-does exports-function function-body between between-root files restricted protection sudo missing path decoys sigint-during sigchld output arguments previous-run
    acl flags check-env typed-in at-sudo image firmlinks other-name standard-modes plistbuddy-pause)

# The verbs whose first argument is one of a few words, which sim/simulate
# checks before a run, naming the scenario's file and line.
declare -A verb_words=([system-kext]="placed" [kextstat]="fails notice" [adapter]="attached none" [uname]="fails"
    [sigchld]="ignored" [output]="combined" [sudo]="refuses password" [protection]="none sip sealed custom")

plist() { # plist PATH BUNDLE_ID
    mkdir -p "$R$1/Contents"
    printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '<plist version="1.0">' '<dict>' \
        '	<key>CFBundleIdentifier</key>' "	<string>$2</string>" '</dict>' '</plist>' >"$R$1/Contents/Info.plist"
    chmod 644 "$R$1/Contents/Info.plist"
}

kext() { # kext PATH BUNDLE_ID [VERSION]: a kext as an installer lays it, root:wheel
    local name version=${3:+ $3}
    name=$(basename "$1" .kext)
    mkdir -p "$R$1/Contents/MacOS" "$R$1/Contents/_CodeSignature"
    plist "$1" "$2"
    # Some bytes in each file, so that a copy cut short shows, and so that
    # two versions of one kext differ.
    # The executable starts with the magic of a 64-bit Mach-O, as a whole
    # kext's does.
    printf '\317\372\355\376Mach-O of %s%s\n' "$2" "$version" >"$R$1/Contents/MacOS/$name" && chmod 755 "$R$1/Contents/MacOS/$name"
    printf 'signature of %s%s\n' "$2" "$version" >"$R$1/Contents/_CodeSignature/CodeResources"
    chmod 644 "$R$1/Contents/_CodeSignature/CodeResources"
    find "$R$1" -type d -exec chmod 755 {} +
}

system_kext() { # system-kext placed: Apple's kext where it belongs, loaded
    [[ $1 == placed ]] || { echo "simulate: unknown verb: system-kext $1 (system-kext placed)" >&2; exit 2; }
    kext /System/Library/Extensions/IONetworkingFamily.kext/Contents/PlugIns/AppleUSBEthernet.kext com.apple.driver.AppleUSBEthernet
    echo com.apple.driver.AppleUSBEthernet >>"$R/.sim/kernel/loaded"
}

apply() { # apply FIXTURE-FILE
    local verb a b
    while read -r verb a b; do
        case $verb in
            '' | '#'*) ;;
            release) printf '%s\n' "$a${b:+ $b}" >"$R/.sim/kernel/release" ;;
            uname) [[ $a == fails ]] && : >"$R/.sim/config/uname-fails" ;;
            random) [[ $a =~ ^[0-9a-f]{1,16}(,[0-9a-f]{1,16}){0,15}$ && -z $b ]] ||
                { echo "simulate: unknown verb: random $a $b (random HEX[,HEX...], at most 16)" >&2; exit 2; }
                echo "$a" >"$R/.sim/kernel/random" ;;
            dir) mkdir -p "$R$a" && chmod "${b:-755}" "$R$a" ;;
            file) mkdir -p "$(dirname "$R$a")" && : >"$R$a" && chmod "${b:-644}" "$R$a" ;;
            files) mkdir -p "$R$a" && (cd "$R$a" && for ((i = 1; i <= b; i++)); do echo "resource $i" >"resource-$i.strings"; done) ;;
            link) mkdir -p "$(dirname "$R$a")" && ln -sfn "$b" "$R$a" ;;
            chmod) chmod "$a" "$R$b" ;;
            owner) chown -R "$a" "$R$b" ;;
            remove) rm -rf "${R:?}$a" ;;
            plist) plist "$a" "$b" ;;
            kext) kext "$a" $b ;;
            system-kext) system_kext "$a" ;;
            receipt) : >"$R/var/db/receipts/$a.plist" && : >"$R/var/db/receipts/$a.bom" ;;
            loaded) echo "$a" >>"$R/.sim/kernel/loaded" ;;
            in-use) echo "$a" >>"$R/.sim/config/in-use" ;;
            adapter) adapter "$a" ;;
            kextstat) [[ $a == fails || $a == notice ]] || { echo "simulate: unknown verb: kextstat $a (fails or notice)" >&2; exit 2; }
                echo "$a" >"$R/.sim/config/kextstat" ;;
            user-does) user_does "$a${b:+ $b}" ;;
            root-does) root_does "$a${b:+ $b}" ;;
            exports-function) echo "$a" >>"$R/.sim/config/exported-functions" ;;
            function-body) printf '%s\t%s\n' "$a" "$b" >>"$R/.sim/config/exported-functions" ;;
            between) printf 'other\t%s\n' "$a${b:+ $b}" >>"$R/.sim/config/between" ;;
            between-root) printf 'root\t%s\n' "$a${b:+ $b}" >>"$R/.sim/config/between" ;;
            at-sudo) printf '%s\n' "$a${b:+ $b}" >>"$R/.sim/config/at-sudo" ;;
            restricted) echo "$a" >>"$R/.sim/config/restricted" ;;
            protection) protection "$a" ;;
            sudo) sudo_verb "$a" "$b" ;;
            missing) rm -f "$R/bin/$a" "$R/sbin/$a" "$R/usr/bin/$a" "$R/usr/sbin/$a" ;;
            path) echo "$a" >"$R/.sim/config/path" ;;
            decoys) decoys "$a" ;;
            sigint-during) echo "$a $b" >"$R/.sim/config/sigint-during" ;;
            sigchld) [[ $a == ignored ]] && : >"$R/.sim/config/sigchld-ignored" ;;
            output) [[ $a == combined ]] && : >"$R/.sim/config/output-combined" ;;
            arguments) printf '%s\n' $a $b >"$R/.sim/config/arguments" ;;
            previous-run) : >"$R/.sim/config/previous-run" ;;
            standard-modes) standard_modes "$(cat "$R/.sim/kernel/release")" ;;
            plistbuddy-pause) [[ $a =~ ^[0-9]+$ && -z $b ]] || { echo "simulate: unknown verb: plistbuddy-pause $a $b (plistbuddy-pause MILLISECONDS)" >&2; exit 2; }
                echo "$a" >"$R/.sim/config/plistbuddy-pause" ;;
            image) image_verb "$a${b:+ $b}" ;;
            firmlinks) [[ -z $a ]] || { echo "simulate: unknown verb: firmlinks $a $b (firmlinks)" >&2; exit 2; }
                firmlinks_verb ;;
            other-name) [[ $a =~ ^[a-z_][a-z0-9_]*$ && -z $b ]] || { echo "simulate: unknown verb: other-name $a $b (other-name NAME)" >&2; exit 2; }
                accounts "$a" ;;
            acl) acl_verb "$a${b:+ $b}" ;;
            flags) flags_verb "$a" "$b" ;;
            check-env) [[ $a == [A-Z_]*=* ]] || { echo "simulate: unknown verb: check-env $a (NAME=VALUE)" >&2; exit 2; }
                printf '%s\n' "$a${b:+ $b}" >>"$R/.sim/config/check-env" ;;
            typed-in) echo "$a" >"$R/.sim/config/typed-in" ;;
            *) echo "simulate: unknown verb: $verb $a $b" >&2; exit 2 ;;
        esac
    done <"$1"
}

# The owners and modes of the folders on the way, as a release gives them
# (sim/standard-modes: each row's source): verb standard-modes, with the
# kernel release laid so far, or, with TOVI_SIM_STANDARD_MODES=1 in the
# drivers' environment, on every Mac, with the scenario's last release,
# before the scenario's own lines (which may change them).
standard_modes() { # standard_modes KERNEL-RELEASE
    local release=${1%%.*} major want path mode owners _
    [[ $release =~ ^[0-9]+$ ]] && ((release >= 10 && release <= 19)) || return 0
    want=10.$((release - 4))
    while IFS=$'\t' read -r major path mode owners _; do
        [[ $major == "$want" ]] || continue
        # With one user in the namespace only root is mapped: no owners to
        # give, so a row whose owners are not root's is left as laid (its
        # mode without its group would be another Mac's).
        if [[ $users != two ]]; then
            [[ $owners == 0:0 ]] || continue
            owners=
        fi
        if [[ $mode == '-> '* ]]; then
            rm -rf "${R:?}$path" && ln -s "${mode#-> }" "$R$path"
            [[ -z $owners ]] || chown -h "$owners" "$R$path"
        else
            mkdir -p "$R$path" && chmod "$mode" "$R$path"
            [[ -z $owners ]] || chown "$owners" "$R$path"
        fi
    done <"$sim/standard-modes"
}

# A disk image attached over PATH, as another user may attach one (hdiutil
# attach -mountpoint) where they can make a name: a file system of its own
# (a tmpfs), so that PATH and what is in it are on another device (stat -f
# %d), with the owners and mode its volume gives its root, root's by
# default, as an image made on another Mac shows them; what the verbs lay
# at PATH afterwards is on the image. lay_mac detaches it before the Mac is
# laid again (/.sim/config/images).
image_verb() { # image PATH [UID:GID [MODE]] (PATH may hold spaces: the rest of the line)
    local path=$1 owners=0:0 mode=755
    if [[ $1 =~ ^(/.+)\ ([0-9]+:[0-9]+)(\ ([0-7]{3,4}))?$ ]]; then
        path=${BASH_REMATCH[1]} owners=${BASH_REMATCH[2]} mode=${BASH_REMATCH[4]:-755}
    fi
    [[ $path == /?* ]] || { echo "simulate: unknown verb: image $1 (image PATH [UID:GID [MODE]])" >&2; exit 2; }
    mkdir -p "$R$path"
    mount -t tmpfs -o "mode=$mode,uid=${owners%:*},gid=${owners#*:},size=16m" tovi-disk-image "$R$path"
    echo "$path" >>"$R/.sim/config/images"
}

# firmlinks: 10.15's data volume, on a device of its own at
# /System/Volumes/Data, with /Library there and joined to /Library by a
# firmlink (here a bind mount), so that /Library is on another device than
# / as on that release; what /Library held comes along (before any mark of
# sim/mac/lib/marks.sh is laid in it: a mark is known by device and inode).
firmlinks_verb() {
    local data=$R/System/Volumes/Data
    mkdir -p "$data"
    mount -t tmpfs -o mode=755,size=64m tovi-data-volume "$data"
    mkdir "$data/Library"
    cp -a "$R/Library/." "$data/Library/"
    chown --reference="$R/Library" "$data/Library" && chmod --reference="$R/Library" "$data/Library"
    mount --bind "$data/Library" "$R/Library"
    printf '%s\n' /System/Volumes/Data /Library >>"$R/.sim/config/images"
}

detach_images() { # the images of verb image, the last attached first
    [[ -f $R/.sim/config/images ]] || return 0
    local image
    while IFS= read -r image; do umount -l "$R$image" 2>/dev/null || true; done < <(tac "$R/.sim/config/images")
}

# An ACL entry, as chmod +a "ENTRY" PATH lays it on a Mac: the entry is real
# (a Linux ACL gives the Mac's users the access it allows), and the
# stand-ins show it as a Mac's ls -le does, with the mode bits alone where
# Linux would show the ACL's mask (sim/mac/lib/marks.sh).
acl_verb() { # acl PATH ENTRY (PATH may hold spaces: ENTRY is "WHO [inherited] allow|deny RIGHTS")
    local path entry
    if [[ $1 =~ ^(/.*)\ ([^ ]+\ inherited\ (allow|deny)\ [^ ]+)$ || $1 =~ ^(/.*)\ ([^ ]+\ (allow|deny)\ [^ ]+)$ ]]; then
        path=${BASH_REMATCH[1]} entry=${BASH_REMATCH[2]}
    fi
    [[ -n ${path-} && -e $R$path ]] || { echo "simulate: unknown verb: acl $1 (acl PATH 'everyone allow add_file,...')" >&2; exit 2; }
    printf '%s\t%s\t%s\n' "$(stat -c %d:%i "$R$path")" "$(stat -c %a "$R$path")" "$entry" >>"$R/.sim/config/acl"
    if [[ $entry == *' allow '* && $users == two ]]; then setfacl -m u:501:rwx,u:502:rwx "$R$path"; fi
}

# A file flag, uchg or schg (the Finder's "Locked"), which ls -lO shows and
# a preloaded library (sim/mac/src/file_flags.cpp) enforces: no rename, removal,
# chown or chmod of the entry, and nothing added to or taken from a locked
# folder.
flags_verb() { # flags PATH FLAGS
    [[ -e $R$1 && $2 =~ ^(uchg|schg)(,(uchg|schg))*$ ]] || { echo "simulate: unknown verb: flags $1 $2 (flags PATH uchg|schg)" >&2; exit 2; }
    printf '%s\t%s\n' "$(stat -c %d:%i "$R$1")" "$2" >>"$R/.sim/config/flags"
}

sudo_verb() { # sudo refuses | sudo password SECRET
    if [[ $1 == refuses ]]; then : >"$R/.sim/config/sudo-refuses"
    elif [[ $1 == password ]]; then printf '%s\n' "$2" >"$R/.sim/config/sudo-password"
    else echo "simulate: unknown verb: sudo $1 (refuses, or password SECRET)" >&2; exit 2; fi
}

adapter() { # adapter attached|none: whether the USB Ethernet adapter is plugged in
    [[ $1 == attached || $1 == none ]] || { echo "simulate: unknown verb: adapter $1 (attached or none)" >&2; exit 2; }
    echo "$1" >"$R/.sim/kernel/adapter"
}

# The other local user, not the administrator, as any user of the Mac could
# act: COMMAND runs with bash as uid 502 (staff) in the Mac, from
# /Users/Shared, which every user may write (mode 1777).
user_does() { # user_does COMMAND
    local user=(--userspec=502:20 --groups=20)
    [[ $users == two ]] || user=() # one user in the namespace: everyone is root
    /usr/sbin/chroot "${user[@]}" "$R" /usr/bin/env -i -C /Users/Shared PATH=/usr/bin:/bin HOME=/Users/other \
        USER=other LC_ALL=C ${ROUND:+ROUND=$ROUND} /usr/bin/bash -c "$1"
}

# Root, as an installer or an upgrade would act: COMMAND runs with bash as
# root in the Mac ($ROUND passed on when set).
root_does() { # root_does COMMAND
    /usr/sbin/chroot "$R" /usr/bin/env -i PATH=/usr/bin:/bin LC_ALL=C ${ROUND:+ROUND=$ROUND} /usr/bin/bash -c "$1"
}

# Decoys: a program of every name the texts run, in a folder the
# administrator owns, as malware running as the administrator could plant
# them. Each records that it ran, and as which uid, then runs the real command
# where a Mac has it, so the run goes on as it would.
decoys() { # decoys FOLDER
    local name real
    mkdir -p "$R$1"
    for name in find grep stat chmod rm ln mv touch sudo kextload kextunload pkgutil sh; do
        case $name in
            find | grep | stat | touch | sudo) real=/usr/bin/$name ;;
            chmod | rm | ln | mv | sh) real=/bin/$name ;;
            kextload | kextunload) real=/sbin/$name ;;
            pkgutil) real=/usr/sbin/$name ;;
        esac
        printf '%s\n' '#!/usr/bin/bash' "echo \"decoy $1/$name ran as uid \$EUID\" >>/.sim/record/decoys" \
            "exec $real \"\$@\"" >"$R$1/$name"
        chmod 755 "$R$1/$name"
    done
    [[ $users == one ]] || chown -R 501:20 "$R$1"
}

# System Integrity Protection (10.11 and later, on by default) and the
# read-only system volume of 10.15, applied by protect once the Mac is laid
# and just before the run, as read-only bind mounts; under SIP a preloaded
# library (sim/mac/src/sip_eperm.cpp) words their refusals as SIP does, "Operation
# not permitted", where 10.15's volume says "Read-only file system".
protection() { # protection none|sip|custom|sealed
    case $1 in
        none | sip | custom | sealed) echo "$1" >"$R/.sim/config/protection" ;;
        *) echo "simulate: unknown protection: $1 (none, sip, custom or sealed)" >&2; exit 2 ;;
    esac
    if [[ $1 == sealed ]]; then relocate_what_the_upgrade_moves; fi
}

# The upgrade to 10.15 leaves only Apple's files on the system volume: what
# it does not know at / (the parking folder), and what is not Apple's in
# /System/Library/Extensions (not restricted), goes to
# /Users/Shared/Relocated Items/Security/ under its own path. Where a kext
# from /System/Library/Extensions goes is not confirmed; this is the likeliest.
relocate_what_the_upgrade_moves() {
    local relocated="$R/Users/Shared/Relocated Items/Security" entry
    if [[ -e $R/tovi_temp ]]; then
        mkdir -p "$relocated"
        mv "$R/tovi_temp" "$relocated/tovi_temp"
    fi
    for entry in "$R"/System/Library/Extensions/*; do
        [[ -e $entry ]] || continue
        is_restricted "${entry#"$R"}" && continue
        mkdir -p "$relocated/System/Library/Extensions"
        mv "$entry" "$relocated/System/Library/Extensions/"
    done
}

is_restricted() { # is_restricted PATH: the scenario marks it as Apple's
    grep -qxF -- "$1" "$R/.sim/config/restricted" 2>/dev/null
}

read_only() { # read_only PATH: a bind mount of it over itself, read-only
    mount --bind "$R$1" "$R$1"
    mount -o remount,bind,ro "$R$1"
}

protect() { # makes the protection the scenario chose real, for the run
    local level item
    level=$(cat "$R/.sim/config/protection" 2>/dev/null || echo none)
    # SIP's Custom Configuration with its Filesystem Protections off
    # protects no file: csrutil alone says so.
    [[ $level == none || $level == custom ]] && return 0
    if [[ $level == sealed ]]; then
        # Everything at / but these is on the read-only system volume.
        local writable
        for writable in Users Library var tmp .sim usr/local; do
            mount --rbind "$R/$writable" "$R/$writable"
        done
        for item in usr ""; do
            mount --rbind "$R/$item" "$R/$item"
            mount -o remount,bind,ro "$R/$item"
        done
        return 0
    fi
    # SIP refuses with EPERM, where a read-only mount says EROFS.
    if [[ -f $R/etc/sip_eperm.so ]]; then echo /etc/sip_eperm.so >>"$R/etc/ld.so.preload"; fi
    # SIP, as rootless.conf has it: /System, /bin, /sbin and /usr (but
    # /usr/local) are protected; /System/Library/Extensions is an exception,
    # where root may add entries, touch the folder, and change or remove what
    # is not Apple's; Apple's own items there (restricted) stay protected.
    # The submounts come first, so that the read-only top keeps them.
    mount --bind "$R/System/Library/Extensions" "$R/System/Library/Extensions"
    while IFS= read -r item; do
        [[ -n $item && -e $R$item ]] && read_only "$item"
    done < <(cat "$R/.sim/config/restricted" 2>/dev/null)
    mount --bind "$R/usr/local" "$R/usr/local"
    for item in System usr; do
        mount --rbind "$R/$item" "$R/$item"
        mount -o remount,bind,ro "$R/$item"
    done
    read_only /bin
    read_only /sbin
}
