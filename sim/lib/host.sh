# The simulated Mac's host side, which every driver of sim/ sources (as each
# of git's t/ tests sources test-lib.sh): the options the drivers share, the
# scenarios, the build folder, the namespace and its scratch folder, and the
# run inside it (lib/inside.sh, which lays the Mac and runs the tool;
# lib/verbs.sh has the verbs of a scenario's == mac == section).
#
# A driver sets "mode" (what lib/inside.sh does: show, check, advice, bench,
# bench-check, cut, script, fleet), reads its own options and hands the rest
# to host_option, then calls prepare_mac and run_mac, and says in one last
# line what it did and where its results are.
#
# Options every driver takes:
#   --build DIR     the build folder to take the tool, its helpers and the
#                   identifiers from (default: the one configured last)
#   --tool PATH, --check-script PATH, --preload PATH, --sudo PATH,
#   --replay PATH, --receipt-ids A,B,C
#                   instead of what the build folder says (the receipts
#                   in its order)
#   --work DIR      the scratch folder (emptied first; default: a new one
#                   under the build folder's simulated-mac/scratch)
#   --keep          keep the scratch folder after a passed run too; a
#                   failed run keeps it always, and says where
#   --many-kexts N  add N kexts to /System/Library/Extensions (and N/4 to
#                   /Library/Extensions)
#   SCENARIO        a .scn file, the name of one in tests/e2e/scenarios,
#                   or FAMILY_ROW for a row of a .family there (default:
#                   typical)

me=$(basename "$0")
trap 'echo "$me: stopped at line $LINENO: $BASH_COMMAND" >&2' ERR
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
project=$(dirname "$here")
scenarios=$project/tests/e2e/scenarios
skip_status=77
. "$here/lib/view.sh"
. "$here/lib/settings.sh"
. "$here/lib/kept.sh"
. "$here/lib/compare.sh"

die() { echo "$me: $*" >&2; exit 2; }
# skip WHY: this scenario cannot run here. The test workflow collects the
# reasons (TOVI_SKIP_LOG) and says at its end how many were skipped and why;
# the CTest entry names itself in TOVI_SKIP_AS (tests/CMakeLists.txt).
skip() {
    if [[ -n ${TOVI_SKIP_LOG-} ]]; then
        mkdir -p "$(dirname "$TOVI_SKIP_LOG")"
        printf '%s\t%s\n' "${TOVI_SKIP_AS:-${name:-${scenario:-typical}}}" "$1" >>"$TOVI_SKIP_LOG"
    fi
    exit "$skip_status"
}

# What the inside may be told; a driver sets what it needs.
build="" tool="" check_script="" preload="" sudo_helper="" replay="" receipt_ids_given="" work="" scenario="" keep=false
cut="" recovery="" cuts="" bench_runs=0 many_kexts=0 script="" script_args="" fleet="" fleet_extra="" command=""
value() { # value OPTION [VALUE...]: the option's value, or a clear stop
    (($# >= 2)) && [[ -n $2 && $2 != --* ]] || die "$1 needs a value (see $me --help)"
}
number() { [[ $2 =~ ^[0-9]+$ ]] || die "$1 needs a number, not '$2'"; }
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
file_value() { # file_value OPTION VALUE: VALUE's absolute path, or a clear stop
    [[ -f $2 ]] || die "$1: no file $2"
    absolute "$2"
}
usage() { # the driver's header, then the options every driver takes
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
    echo
    # sim/fleet takes its Macs' scenarios with --macs, not as SCENARIO.
    sed -n '/^# Options every driver takes:$/,/^$/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//' |
        if [[ ${mode-} == fleet ]]; then sed '/^  SCENARIO/,$d'; else cat; fi
}
# host_option ARGS...: takes the first of ARGS if it is a shared option (or
# the scenario), and sets taken to how many words it took; stops otherwise.
host_option() {
    taken=1
    case $1 in
        --build) value "$@"; build=$2 taken=2 ;;
        --tool) value "$@"; tool=$2 taken=2 ;;
        --check-script) value "$@"; check_script=$2 taken=2 ;;
        --preload) value "$@"; preload=$2 taken=2 ;;
        --sudo) value "$@"; sudo_helper=$2 taken=2 ;;
        --replay) value "$@"; replay=$2 taken=2 ;;
        --receipt-ids) value "$@"; receipt_ids_given=$2 taken=2 ;;
        --work) value "$@"; work=$2 taken=2 ;;
        --keep) keep=true ;;
        --many-kexts) value "$@"; number "$@"; many_kexts=$2 taken=2 ;;
        -h | --help) usage; exit 0 ;;
        -*) die "unknown option $1 (see $me --help)" ;;
        *) [[ -z $scenario ]] || die "one scenario at a time ($scenario, then $1)"; scenario=$1 ;;
    esac
}
# Where each driver's results stay: "kept in DIR", or that they are gone.
kept_or_removed() { # kept_or_removed WHAT
    if $keep; then echo "kept in $work"; else rm -rf "$work"; echo "$1 is removed"; fi
}

# ---------------------------------------------------------------- scenarios

scenario_names() { # every scenario's name, families' rows included
    local file
    for file in "$scenarios"/*.scn; do basename "$file" .scn; done
    for file in "$scenarios"/*.family; do
        [[ -e $file ]] || continue
        family_rows "$file" | awk -v family="$(basename "$file" .family)" '{print family "_" $1}'
    done
}

scenario_titles() { # every scenario's name and title (a family's row: the family's title, filled in, and the row's note)
    local file
    for file in "$scenarios"/*.scn; do
        printf '%-34s %s\n' "$(basename "$file" .scn)" "$(sed -n '1s/^# \{0,1\}//p' "$file")"
    done
    for file in "$scenarios"/*.family; do
        [[ -e $file ]] || continue
        awk -v family="$(basename "$file" .family)" 'NR == 1 {sub(/^# ?/, ""); title = $0; next}
            /^== rows ==$/ {on = 1; next} /^== / {on = 0}
            on && !/^#/ && NF {note = ""; if (match($0, /#.*/)) note = substr($0, RSTART + 1); sub(/^ +/, "", note)
                t = title; gsub(/@NAME@/, $1, t); gsub(/@RELEASE@/, $2, t); gsub(/@PROTECTION@/, $3, t); gsub(/@OSX@/, "", t)
                printf "%-34s %s%s\n", family "_" $1, t, (note == "" ? "" : " (" note ")")}' "$file"
    done
}

family_rows() { # family_rows FILE: "NAME RELEASE PROTECTION" lines of its == rows == section
    awk '/^== rows ==$/ {on = 1; next} /^== / {on = 0} on {sub(/[ \t]*#.*/, "")} on && NF' "$1"
}

# A family is one scenario with a table of rows: each row sets @NAME@,
# @RELEASE@ and @PROTECTION@, and @OSX@ is the OS X release of its kernel
# (a "#" ends a row: the rest says what it stands for). A line that starts
# with "[tag,...] " is kept only when every tag holds for the row ("!tag"
# when it does not). Tags: the protection (none,
# sip, sealed), "protected" (sip or sealed), the repair branch, "links"
# (kernel major 11 or below) or "exec", and each row's name, which holds for
# that row alone.
expand_family() { # expand_family FILE ROW: the row's scenario, each line after its line number in FILE and a tab
    local name release protection
    read -r name release protection < <(family_rows "$1" | awk -v row="$2" '$1 == row')
    awk -v me="$me" -v name="$name" -v release="$release" -v protection="$protection" -v rows="$(family_rows "$1" | awk '{print $1}')" '
        BEGIN {
            n = split(rows, row, "\n")
            for (i = 1; i <= n; i++) tag[row[i]] = (row[i] == name)
            split(release, part, "."); major = part[1] + 0
            tag["links"] = (major <= 11); tag["exec"] = (major > 11)
            tag["none"] = (protection == "none"); tag["sip"] = (protection == "sip")
            tag["sealed"] = (protection == "sealed"); tag["protected"] = (protection != "none")
        }
        /^== rows ==$/ { skip = 1; next }
        /^== / { skip = 0 }
        skip { next }
        match($0, /^\[[!a-z0-9_.,]+\]( |$)/) {
            n = split(substr($0, 2, index($0, "]") - 2), want, ",")
            keep = 1
            for (i = 1; i <= n; i++) {
                t = want[i]; negate = sub(/^!/, "", t)
                if (!(t in tag)) { print me ": unknown tag [" t "]" > "/dev/stderr"; exit 2 }
                if (tag[t] == negate) keep = 0
            }
            if (!keep) next
            $0 = substr($0, RLENGTH + 1)
        }
        { gsub(/@NAME@/, name); gsub(/@RELEASE@/, release); gsub(/@PROTECTION@/, protection); gsub(/@OSX@/, "10." (major - 4)); print FNR "\t" $0 }' "$1"
}

# The scenario to run, families expanded, into FILE, and into FILE.lines the
# line of its source (origin) that each line came from, for messages.
resolve_scenario() { # resolve_scenario FILE: sets name and origin
    local wanted=${scenario:-typical} family row numbered=$1.numbered
    origin=""
    if [[ -f $wanted ]]; then
        name=$(basename "$wanted" .scn) origin=$wanted
    else
        wanted=${wanted%.scn}
        name=$wanted
        if [[ -f $scenarios/$wanted.scn ]]; then origin=$scenarios/$wanted.scn; fi
    fi
    if [[ -n $origin ]]; then
        awk '{print FNR "\t" $0}' "$origin" >"$numbered"
    else
        for family in "$scenarios"/*.family; do
            [[ -e $family ]] || continue
            row=${wanted#"$(basename "$family" .family)_"}
            if [[ $row != "$wanted" ]] && family_rows "$family" | awk -v row="$row" '$1 == row {found = 1} END {exit !found}'; then
                expand_family "$family" "$row" >"$numbered"
                origin=$family
                break
            fi
        done
    fi
    if [[ -z $origin ]]; then
        {
            echo "$me: no scenario '$wanted'. The scenarios are:"
            scenario_names | paste -sd ' ' - | fold -s -w 76 | sed 's/^/  /'
        } >&2
        exit 2
    fi
    origin=${origin#"$project/"}
    # "$ each receipt_probe" among a transcript's receipt texts stands for
    # the probe of each receipt they do not name, finding nothing; the
    # receipts they name stand as written. Out they come in the build's
    # order, each filled-in probe keeping the group's line number.
    if ! awk -F '\t' -v me="$me" -v names="${receipt_names[*]}" -v file="$origin" -f "$here/lib/each_receipt.awk" \
        "$numbered" >"$numbered.each"; then
        rm -f "$numbered" "$numbered.each"
        exit 2
    fi
    mv -f "$numbered.each" "$numbered"
    cut -f 1 "$numbered" >"$1.lines"
    cut -f 2- "$numbered" >"$1"
    rm -f "$numbered"
}

# The sections a scenario may have, and the verbs of its == mac == section.
sections=(rows mac exit transcript stderr stdout terminal tree receipts loaded tree-changes receipts-changes
    loaded-changes kernel-log decoys check-before check-after)
. "$here/lib/verbs.sh" # known_verbs

where() { # where LINE: "FILE:LINE" of a line of the resolved scenario (past its end: its last)
    local at
    at=$(sed -n "${1}p" "$work/scenario.scn.lines")
    [[ -n $at ]] || at=$(tail -n 1 "$work/scenario.scn.lines")
    echo "$origin:$at"
}

validate_scenario() { # validate_scenario FILE: every section and verb known, or say where and what
    local n=0 line section="" verb bad=0 text
    local -A names=() # the oracle's names, looked up in bash: a scenario has scores of texts
    cache_oracle
    while IFS=$'\t' read -r text _; do names[$text]=1; done < <(oracle_lines)
    while IFS= read -r line; do
        ((n += 1))
        if [[ $line =~ ^==\ (.*)\ ==$ ]]; then
            section=${BASH_REMATCH[1]}
            if [[ " ${sections[*]} " != *" $section "* ]]; then
                echo "$me: $(where "$n"): unknown section '== $section =='; the sections are: ${sections[*]}" >&2
                bad=1
            fi
        elif [[ $section == transcript && $line == '$ '* ]]; then
            text=${line#\$ }
            if [[ -z $text || -z ${names[$text]-} ]]; then
                echo "$me: $(where "$n"): '$line' names no text of tests/oracle.texts" >&2
                bad=1
            fi
        elif [[ $section == mac && -n $line && $line != '#'* ]]; then
            verb=${line%% *}
            local word=${line#"$verb"} && word=${word# } && word=${word%% *}
            if [[ " ${known_verbs[*]} " != *" $verb "* ]]; then
                echo "$me: $(where "$n"): unknown verb '$verb'; the verbs are: ${known_verbs[*]}" >&2
                bad=1
            elif [[ -n ${verb_words[$verb]-} && " ${verb_words[$verb]} " != *" $word "* ]]; then
                echo "$me: $(where "$n"): '$verb' takes ${verb_words[$verb]// / or }, not '$word'" >&2
                bad=1
            fi
        fi
    done <"$1"
    ((bad == 0)) || exit 2
}

split_scenario() { # split_scenario SCN DIR: a file a section, and DIR/.starts, "SECTION LINE" of each header
    mkdir -p "$2"
    filled <"$1" | named_texts |
        awk -v dir="$2" '
            /^== [a-z-]+ ==$/ { out = dir "/" $2; printf "" > out; print $2, NR > (dir "/.starts"); next }
            out != "" { print >> out }'
    local section
    for section in receipts loaded receipts-changes loaded-changes; do # sets, not sequences
        if [[ -f $2/$section ]]; then LC_ALL=C sort -o "$2/$section" "$2/$section"; fi
    done
    for section in "$2"/*; do # "%no-newline" as a section's last line: no line end
        if [[ $(tail -n 1 "$section") == "%no-newline" ]]; then
            sed -i '$d' "$section"
            truncate -s -1 "$section"
        fi
    done
}


# ---------------------------------------------------------------- the build

namespace_refused_because() { # why unshare --user failed, as far as this machine tells
    local max clone
    if ! command -v unshare >/dev/null; then echo "unshare is not installed (Debian: apt-get install util-linux)"; return; fi
    max=$(cat /proc/sys/user/max_user_namespaces 2>/dev/null || true)
    clone=$(cat /proc/sys/kernel/unprivileged_userns_clone 2>/dev/null || true)
    if [[ $max == 0 ]]; then echo "sysctl user.max_user_namespaces is 0"; return; fi
    if [[ $clone == 0 ]] && ((EUID != 0)); then echo "sysctl kernel.unprivileged_userns_clone is 0"; return; fi
    # The kernel refuses a user namespace to a process in a chroot.
    if [[ -r /proc/1/root/. ]] && [[ $(stat -Lc %d:%i /proc/1/root/.) != "$(stat -c %d:%i /)" ]]; then
        echo "this runs in a chroot, where the kernel makes no user namespace"
        return
    fi
    echo "a chroot or a container that forbids new user namespaces (the sysctls allow them: user.max_user_namespaces is ${max:-unknown})"
}

prepare_mac() { # the build, the namespace, the scratch folder and the scenario, for run_mac
    if [[ -z $build ]]; then
        # The build folder most recently configured for the simulated Mac (the
        # demo's, the tests', ...), build/gcc when there is none.
        build=$project/build/gcc
        newest=$(ls -t "$project"/build/*/simulated-mac.env 2>/dev/null | head -n 1 || true)
        [[ -n $newest ]] && build=$(dirname "$newest")
    fi
    tool_given=$tool
    if load_settings "$build"; then
        tool=${tool:-$settings_tool} check_script=${check_script:-$settings_check}
        preload=${preload:-$settings_preload} sudo_helper=${sudo_helper:-$settings_sudo} replay=${replay:-$settings_replay}
    elif [[ -z $tool || -z $check_script || -z $preload || -z $sudo_helper || -z $receipt_ids_given ]]; then
        die "no $build/simulated-mac.env: build first (cmake --workflow --preset test), or give --build DIR"
    fi
    if [[ -n $receipt_ids_given ]]; then IFS=, read -r -a receipt_ids <<<"$receipt_ids_given"; fi
    ((${#receipt_names[@]})) || die "no receipt names: give --build DIR (its simulated-mac.env)"
    ((${#receipt_ids[@]} == ${#receipt_names[@]})) || die "--receipt-ids needs ${#receipt_names[@]} identifiers, as many as the build has receipts (${receipt_names[*]})"
    needed=("$tool" "$check_script" "$preload" "$sudo_helper")
    [[ $mode == bench ]] && needed+=("$replay")
    for f in "${needed[@]}"; do
        [[ -f $f ]] || die "$f is missing; build first (cmake --workflow --preset test)"
    done
    tool=$(absolute "$tool") check_script=$(absolute "$check_script") preload=$(absolute "$preload") sudo_helper=$(absolute "$sudo_helper")
    tool_name=$(basename "$tool") # the build names the binary
    [[ -n $replay && -f $replay ]] && replay=$(absolute "$replay")

    # ---------------------------------------------------------------- the namespace

    if ! problem=$(unshare --user --map-root-user --mount true 2>&1); then
        cause=$(namespace_refused_because)
        echo "$me: this machine cannot make a private user and mount namespace, so the simulated Mac cannot run here:" >&2
        echo "  ${problem:-unshare failed}" >&2
        echo "  (the cause: $cause)" >&2
        [[ ${CI-} == true ]] && exit 1 # CI never skips the end-to-end tests
        skip "no user namespace here: $cause"
    fi
    # As root the namespace holds a real administrator (uid 501, staff) beside its
    # root; an ordinary user can map only itself, as root.
    users=one
    ((EUID == 0)) && users=two

    # The scratch folder: under the build folder, so that $TMPDIR keeps nothing
    # of a run, and what a failure keeps is beside the build that failed. One
    # made here goes when the run is refused or skipped; any other failure keeps
    # it, and says where.
    made_work=false
    if [[ -z $work ]]; then
        mkdir -p "$build/simulated-mac/scratch" 2>/dev/null || die "cannot make $build/simulated-mac/scratch for the scratch folder; give --work DIR"
        work=$(mktemp -d "$build/simulated-mac/scratch/$mode.XXXXXX") made_work=true
    fi
    told_where=false
    leave() {
        local status=$1
        ((status == 0)) && return
        if $made_work && ((status == 2 || status == skip_status)); then rm -rf "$work"
        elif [[ -d $work ]] && ! $told_where; then echo "$me: the scratch folder is kept in $work" >&2; fi
    }
    trap 'leave $?' EXIT
    mkdir -p "$work"
    work=$(cd "$work" && pwd -P)
    # The scratch folder is emptied first: only a folder of our own, or an empty one.
    case $work in
        / | /System | /System/* | /Library | /Library/* | /var/db | /var/db/* | /tovi_temp | /tovi_temp/* | /usr | /usr/* | /dev | /dev/* | /proc | /proc/*)
            die "refusing $work as a scratch folder" ;;
    esac
    if [[ -n $(ls -A "$work") && ! -e $work/.simulated-mac ]]; then
        die "$work is not empty and not a simulated Mac's scratch folder; refusing to empty it"
    fi
    rm -rf "${work:?}" && mkdir -p "$work" && : >"$work/.simulated-mac"
    W=$work
    # The release's Mach-O: the very file of the archive, taken out of it and
    # held to the archive's SHA256SUMS, then started by the Mac's loader.
    # A Mach-O given with --tool is started by the same loader, unchecked.
    loader=${settings_loader-}
    if [[ -n $loader && ! -f $loader ]]; then
        die "the Mac's loader is missing; build first (cmake --workflow --preset test)"
    fi
    if [[ -n ${settings_release_archive-} && -z $tool_given ]]; then
        [[ -f $settings_release_archive ]] || die "$settings_release_archive is missing; build first (cmake --workflow --preset test)"
        top=$(basename "$settings_release_archive" .tar.gz)
        mkdir "$work/.release"
        tar -xzf "$settings_release_archive" -C "$work/.release" "$top/$tool_name" "$top/SHA256SUMS"
        (cd "$work/.release/$top" && grep -E "^[0-9a-f]{64}  $tool_name\$" SHA256SUMS | sha256sum --status -c -) ||
            die "$tool_name in $settings_release_archive is not the one its SHA256SUMS names"
        cmp -s "$work/.release/$top/$tool_name" "$tool" ||
            die "$tool is not the file of $settings_release_archive: build again (cmake --build)"
        tool=$work/.release/$top/$tool_name
    fi
    if [[ $mode == fleet ]]; then
        # Each Mac's scenario, resolved and split as one alone is; the last one's
        # stays in $work/scenario.scn for what follows.
        fleet_names=()
        for entry in ${fleet//,/ }; do
            scenario=${entry#*=}
            resolve_scenario "$work/scenario.scn"
            validate_scenario "$work/scenario.scn"
            [[ $entry == *=* ]] && name=${entry%%=*}
            [[ ! -e $work/macs/$name ]] || die "two Macs named $name (give NAME=SCENARIO)"
            split_scenario "$work/scenario.scn" "$work/macs/$name/expected"
            if [[ -n $fleet_extra ]]; then cat "$fleet_extra" >>"$work/macs/$name/expected/mac"; fi
            fleet_names+=("$name")
        done
        fleet=$(IFS=,; echo "${fleet_names[*]}")
        mkdir -p "$work/expected" && cp "$work/macs/$name/expected/mac" "$work/expected/mac"
    else
        resolve_scenario "$work/scenario.scn"
        validate_scenario "$work/scenario.scn"
        split_scenario "$work/scenario.scn" "$work/expected"
    fi

    # What a scenario needs of this machine, declared in its header (the "#"
    # lines before its first section): "# needs: two-users".
    needs=$(sed -n '/^== /q; s/^# needs: \([a-z-]*\).*/\1/p' "$work/scenario.scn")
    if [[ $users == one ]] && grep -qx 'two-users' <<<"$needs"; then
        echo "$me: $name skipped: it needs a second user (the administrator, uid 501) in the namespace, which only root can map here" >&2
        rm -rf "$work"
        skip "it needs the administrator (uid 501) beside the namespace's root, which only root can map"
    fi

}

run_mac() { # run_mac: lib/inside.sh in the namespace, with what it takes
    # What the inside takes, said once: its variables, as bash reads them.
    if [[ $mode == cut && -z $cuts ]]; then cuts=$work/.cuts && echo "$cut $recovery" >"$cuts"; fi
    sip_shim=${settings_sip_shim-} vendor_id=${settings_vendor_id-} plistbuddy=${settings_plistbuddy-} mac_find=${settings_find-} mac_sh=${settings_sh-}
    [[ -f $plistbuddy ]] || die "no PlistBuddy for the simulated Mac ($plistbuddy); build first (cmake --workflow --preset test)"
    [[ -f $mac_find && -f $mac_sh ]] || die "no find or sh for the simulated Mac ($mac_find, $mac_sh); build first (cmake --workflow --preset test)"
    packages=${settings_packages-}
    for variable in work tool tool_given check_script preload sip_shim loader plistbuddy mac_find mac_sh sudo_helper packages users vendor_id many_kexts mode bench_runs replay \
        script script_args fleet command cuts; do
        printf '%s=%q\n' "$variable" "${!variable}"
    done >"$work/.inside"
    inside=("$here/lib/inside.sh" "$work/.inside")
    limit=$((120 + bench_runs * 10)) # seconds, for everything inside
    [[ $mode == fleet ]] && limit=600
    # Each run of the check's bench is a timed and a traced run of the check
    # and of two floors, and the check of 2027-01-04 took 8 s on 6,000 folders.
    [[ $mode == bench-check ]] && limit=$((120 + bench_runs * 60))
    [[ $mode == cut ]] && limit=$((120 + $(grep -c . "$cuts") * 30))
    in_namespace() { # in_namespace COMMAND...: as the root of a new user and mount namespace
        if [[ $users == one ]]; then
            unshare --user --map-root-user --mount --fork timeout "$limit" "$@"
            return
        fi
        # Root maps its own root and the administrator (501, staff 20, admin 80)
        # to host ids of no one's; the child waits until the map is written.
        local gate=$work/.gate pid child="" status
        mkfifo "$gate"
        unshare --user --mount --fork bash -c 'read -r _ <"$0"; limit=$1; shift; exec timeout "$limit" "$@"' "$gate" "$limit" "$@" &
        pid=$!
        # unshare's forked child is the one in the new namespace. Each map must
        # be written in one write.
        until [[ -n $child && $(readlink "/proc/$child/ns/user" 2>/dev/null) != "$(readlink /proc/self/ns/user)" ]]; do
            sleep 0.01
            child=$(cat "/proc/$pid/task/$pid/children" 2>/dev/null) && child=${child%% *}
        done
        printf '0 0 1\n501 200501 1\n502 200502 1\n' >"$work/.uid_map"
        printf '0 0 1\n20 200020 1\n80 200080 1\n' >"$work/.gid_map"
        cat "$work/.uid_map" >"/proc/$child/uid_map"
        cat "$work/.gid_map" >"/proc/$child/gid_map"
        echo go >"$gate"
        set +e; wait "$pid"; status=$?; set -e
        rm -f "$gate" "$work/.uid_map" "$work/.gid_map"
        return "$status"
    }

    in_namespace bash "${inside[@]}"
}
