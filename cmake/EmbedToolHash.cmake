# The uninstaller's SHA-256, into the recipes that check it before they run
# it as root: STAGED/NAME to OUT/FOLDER/NAME.
#   cmake -DTOOL=BINARY -DSTAGED=DIR -DOUT=DIR -P EmbedToolHash.cmake
file(SHA256 "${TOOL}" hash)
foreach(entry "jamf/tv55310-uninstall-policy.sh" "jamf/tv55310-extension-attribute.sh" "munki/TV55310-uninstall.pkginfo")
  get_filename_component(name "${entry}" NAME)
  file(READ "${STAGED}/${name}" text)
  string(REPLACE "%TOVI_TOOL_SHA256%" "${hash}" text "${text}")
  file(WRITE "${OUT}/${entry}" "${text}")
endforeach()
file(CHMOD "${OUT}/jamf/tv55310-uninstall-policy.sh" "${OUT}/jamf/tv55310-extension-attribute.sh" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
