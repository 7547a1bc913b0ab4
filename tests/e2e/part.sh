# A test of many Macs runs as parts, each a CTest entry of its own
# ("NAME/K"), so that the test run spreads them over the machine and none
# holds it up at the end. Sourced by the tests that take --part K/N: part K
# of N has the rows numbered K, K + N, K + 2N, ... (interleaved, as
# neighbouring rows cost alike). Without --part a test runs whole.
part_k=1 part_n=1
part_option() { # part_option K/N: sets part_k and part_n, or stops
    if [[ ! ${1-} =~ ^([1-9][0-9]*)/([1-9][0-9]*)$ ]] || ((BASH_REMATCH[1] > BASH_REMATCH[2])); then
        echo "$(basename "$0"): --part needs K/N, 1 <= K <= N, not '${1-}'" >&2
        exit 2
    fi
    part_k=${BASH_REMATCH[1]} part_n=${BASH_REMATCH[2]}
}
take_part() { # take_part ARGS...: "--part K/N" out of ARGS, anywhere; the others in rest
    rest=()
    while (($#)); do
        if [[ $1 == --part ]]; then part_option "${2-}"; shift 2; continue; fi
        rest+=("$1")
        shift
    done
}
in_part() { # in_part: the lines of standard input that are this part's
    awk -v k="$part_k" -v n="$part_n" '(NR - k) % n == 0'
}
part_name() { # part_name: " (part K of N)", or nothing for a whole run
    ((part_n == 1)) || echo " (part $part_k of $part_n)"
}
