# What a build folder tells the scripts that run the simulated Mac, from its
# simulated-mac.env (written by sim/CMakeLists.txt): sourced by sim/simulate,
# tests/e2e/interrupted_runs and tests/docs/check_command_texts, so that the
# receipt identifiers and the build's files have one home, the CMake build.
#
#   load_settings BUILD-DIR   sets settings_tool, settings_check,
#                             settings_preload (what every process of the
#                             Mac has preloaded), settings_sip_shim,
#                             settings_loader and settings_release_archive
#                             (where the tool is the release's Mach-O: the
#                             Mac's loader, the archive it is from),
#                             settings_sudo, settings_plistbuddy,
#                             settings_find, settings_sh (the Mac's
#                             stand-ins built),
#                             settings_replay, settings_product_texts
#                             (the product's texts, NAME<tab>TEXT),
#                             settings_packages (the
#                             build's flat packages, comma-separated),
#                             settings_vendor_id (the vendor kext's bundle
#                             identifier), and the arrays receipt_names (the
#                             scenarios' placeholders, DRIVER, ...),
#                             receipt_ids (the build's identifiers) and
#                             receipt_id_defaults (the defaults, which the
#                             docs show); fails when there is no file
#   configured                a filter: the docs' default identifiers become
#                             the build's
#   filled                    a filter: each @NAME@ becomes the build's
#                             identifier, @VENDOR@ its bundle identifier
#   as_placeholders           a filter: the build's identifiers become @NAME@

receipt_names=() receipt_ids=() receipt_id_defaults=()
load_settings() {
    local file=$1/simulated-mac.env key value
    [[ -f $file ]] || return 1
    while IFS='=' read -r key value; do
        case $key in
            tool) settings_tool=$value ;;
            check) settings_check=$value ;;
            preload) settings_preload=$value ;;
            sip_shim) settings_sip_shim=$value ;;
            loader) settings_loader=$value ;;
            release_archive) settings_release_archive=$value ;;
            sudo) settings_sudo=$value ;;
            plistbuddy) settings_plistbuddy=$value ;;
            find) settings_find=$value ;;
            sh) settings_sh=$value ;;
            replay) settings_replay=$value ;;
            product_texts) settings_product_texts=$value ;;
            packages) settings_packages=$value ;;
            vendor_bundle_id) settings_vendor_id=$value ;;
            receipt_names) IFS=, read -r -a receipt_names <<<"$value" ;;
            receipt_ids) IFS=, read -r -a receipt_ids <<<"$value" ;;
            receipt_id_defaults) IFS=, read -r -a receipt_id_defaults <<<"$value" ;;
        esac
    done <"$file"
}

# sed_each FROM-ARRAY TO-ARRAY [PREFIX SUFFIX]: a sed script, each FROM as
# a literal to its TO
sed_each() {
    local -n from=$1 to=$2
    local i
    for ((i = 0; i < ${#from[@]}; i++)); do
        printf 's/%s/%s/g\n' "${3-}${from[i]//./\\.}${4-}" "${to[i]}"
    done
}

configured() {
    ((${#receipt_id_defaults[@]})) || { echo "configured: no receipt identifier defaults loaded" >&2; return 1; }
    sed -f <(sed_each receipt_id_defaults receipt_ids)
}

filled() {
    sed -f <(sed_each receipt_names receipt_ids @ @; printf 's/@VENDOR@/%s/g\n' "${settings_vendor_id-}")
}

as_placeholders() {
    local placeholders=() name
    for name in "${receipt_names[@]}"; do placeholders+=("@$name@"); done
    sed -f <(sed_each receipt_ids placeholders; [[ -z ${settings_vendor_id-} ]] || printf 's/%s/@VENDOR@/g\n' "${settings_vendor_id//./\\.}")
}
