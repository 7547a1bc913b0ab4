# The simulated Mac's fixture verbs: what a scenario's "== mac ==" section
# (and sim/base.mac) can say, one verb a line, paths inside the simulated
# root $R. Sourced by sim/lib/inside.sh; everything here runs inside the
# private namespace, as its root.
#
# Verbs that lay files: dir, file, link, chmod, owner, remove, plist, kext,
# receipt. Verbs that set the Mac's state: release, uname fails, loaded,
# in-use, protection (none, sip, sealed). Verbs that set up the run: sudo
# refuses, missing, interrupt, sigchld ignored, output combined, arguments,
# previous-run, two-users.

plist() { # plist PATH BUNDLE_ID
    mkdir -p "$R$1/Contents"
    printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '<plist version="1.0">' '<dict>' \
        '	<key>CFBundleIdentifier</key>' "	<string>$2</string>" '</dict>' '</plist>' >"$R$1/Contents/Info.plist"
    chmod 644 "$R$1/Contents/Info.plist"
}

kext() { # kext PATH BUNDLE_ID: a kext as an installer lays it, root:wheel
    local name
    name=$(basename "$1" .kext)
    mkdir -p "$R$1/Contents/MacOS" "$R$1/Contents/_CodeSignature"
    plist "$1" "$2"
    # Some bytes in each file, so that a copy cut short shows.
    printf 'Mach-O of %s\n' "$2" >"$R$1/Contents/MacOS/$name" && chmod 755 "$R$1/Contents/MacOS/$name"
    printf 'signature of %s\n' "$2" >"$R$1/Contents/_CodeSignature/CodeResources"
    chmod 644 "$R$1/Contents/_CodeSignature/CodeResources"
    find "$R$1" -type d -exec chmod 755 {} +
}

apply() { # apply FIXTURE-FILE
    local verb a b
    while read -r verb a b; do
        case $verb in
            '' | '#'*) ;;
            release) printf '%s\n' "$a${b:+ $b}" >"$R/.sim/kernel/release" ;;
            uname) [[ $a == fails ]] && : >"$R/.sim/config/uname-fails" ;;
            dir) mkdir -p "$R$a" && chmod "${b:-755}" "$R$a" ;;
            file) mkdir -p "$(dirname "$R$a")" && : >"$R$a" && chmod "${b:-644}" "$R$a" ;;
            link) mkdir -p "$(dirname "$R$a")" && ln -sfn "$b" "$R$a" ;;
            chmod) chmod "$a" "$R$b" ;;
            owner) chown -R "$a" "$R$b" ;;
            remove) rm -rf "${R:?}$a" ;;
            plist) plist "$a" "$b" ;;
            kext) kext "$a" "$b" ;;
            receipt) : >"$R/var/db/receipts/$a.plist" && : >"$R/var/db/receipts/$a.bom" ;;
            loaded) echo "$a" >>"$R/.sim/kernel/loaded" ;;
            in-use) echo "$a" >>"$R/.sim/config/in-use" ;;
            protection) protection "$a" ;;
            sudo) [[ $a == refuses ]] && : >"$R/.sim/config/sudo-refuses" ;;
            missing) rm -f "$R/bin/$a" "$R/sbin/$a" ;;
            interrupt) echo "$a $b" >"$R/.sim/config/hang" ;;
            sigchld) [[ $a == ignored ]] && : >"$R/.sim/config/sigchld-ignored" ;;
            output) [[ $a == combined ]] && : >"$R/.sim/config/output-combined" ;;
            arguments) printf '%s\n' $a $b >"$R/.sim/config/arguments" ;;
            previous-run) : >"$R/.sim/config/previous-run" ;;
            two-users) ;; # read on the host: the scenario needs a real administrator
            *) echo "simulate: unknown fixture line: $verb $a $b" >&2; exit 2 ;;
        esac
    done <"$1"
}

# System Integrity Protection (10.11 and later, on by default) and the
# read-only system volume of 10.15. Both are applied by protect, once the Mac
# is laid and just before the run, as read-only bind mounts: the statuses the
# tool sees are a Mac's, the messages say "Read-only file system" where SIP
# says "Operation not permitted".
protection() { # protection none|sip|sealed
    case $1 in
        none | sip | sealed) echo "$1" >"$R/.sim/config/protection" ;;
        *) echo "simulate: unknown protection: $1 (none, sip or sealed)" >&2; exit 2 ;;
    esac
    if [[ $1 == sealed ]]; then relocate_unknown_top_level; fi
}

# The upgrade to 10.15 moves the items at / that its installer does not know
# into /Users/Shared/Relocated Items/Security/.
relocate_unknown_top_level() {
    local relocated="$R/Users/Shared/Relocated Items/Security"
    if [[ -e $R/tovi_temp ]]; then
        mkdir -p "$relocated"
        mv "$R/tovi_temp" "$relocated/tovi_temp"
    fi
}

protect() { # makes the protection the fixture chose real, for the run
    local level
    level=$(cat "$R/.sim/config/protection" 2>/dev/null || echo none)
    [[ $level == none ]] && return 0
    if [[ $level == sealed ]]; then
        # Everything at / but these is on the read-only system volume.
        local writable
        for writable in Users Library var tmp .sim; do
            mount --rbind "$R/$writable" "$R/$writable"
        done
        mount --rbind "$R" "$R"
        mount -o remount,bind,ro "$R"
    fi
    # SIP: not even root may write under /System, /bin or /sbin (/usr is
    # read-only here anyway).
    local part
    for part in System bin sbin; do
        mount --bind "$R/$part" "$R/$part"
        mount -o remount,bind,ro "$R/$part"
    done
}
