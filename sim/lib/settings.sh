# What a build folder tells the scripts that run the simulated Mac, from its
# simulated-mac.env (written by sim/CMakeLists.txt): sourced by sim/simulate,
# tests/e2e/interrupted_runs and tests/docs/check_command_texts, so that the
# receipt identifiers and the build's files have one home, the CMake build.
#
#   load_settings BUILD-DIR   sets settings_tool, settings_check,
#                             settings_uname_shim, settings_sip_shim,
#                             settings_sudo,
#                             settings_replay, settings_vendor_id (the
#                             vendor kext's bundle identifier), and id_driver, id_pkg_10_8,
#                             id_pkg_10_9 (the build's receipt identifiers)
#                             and default_driver, ... (the defaults, which
#                             the docs show); fails when there is no file
#   configured                a filter: the docs' default identifiers become
#                             the build's

load_settings() {
    local file=$1/simulated-mac.env key value
    [[ -f $file ]] || return 1
    while IFS='=' read -r key value; do
        case $key in
            tool) settings_tool=$value ;;
            check) settings_check=$value ;;
            uname_shim) settings_uname_shim=$value ;;
            sip_shim) settings_sip_shim=$value ;;
            sudo) settings_sudo=$value ;;
            replay) settings_replay=$value ;;
            vendor_bundle_id) settings_vendor_id=$value ;;
            receipt_ids) IFS=, read -r id_driver id_pkg_10_8 id_pkg_10_9 <<<"$value" ;;
            receipt_id_defaults) IFS=, read -r default_driver default_pkg_10_8 default_pkg_10_9 <<<"$value" ;;
        esac
    done <"$file"
}

configured() {
    local pattern
    for pattern in default_driver default_pkg_10_8 default_pkg_10_9; do
        [[ -n ${!pattern-} ]] || { echo "configured: no receipt identifier defaults loaded" >&2; return 1; }
    done
    sed -e "s/${default_driver//./\\.}/$id_driver/g" \
        -e "s/${default_pkg_10_8//./\\.}/$id_pkg_10_8/g" \
        -e "s/${default_pkg_10_9//./\\.}/$id_pkg_10_9/g"
}
