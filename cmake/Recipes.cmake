# The fleet tools' recipes, made from their templates in recipes/ with this
# build's check embedded (its receipt and bundle identifiers), so that none
# can drift from the check: into ${PROJECT_BINARY_DIR}/recipes. Also the
# release archive's README-admin.txt.
set(TOVI_TOOL_PATH_ON_MAC /Library/Management/tv55310/${TOVI_TOOL_NAME})
set(recipes_out ${PROJECT_BINARY_DIR}/recipes)
file(READ ${PROJECT_BINARY_DIR}/tv55310-check CHECK_TEXT)
configure_file(recipes/check-wrapper.in ${recipes_out}/.check-wrapper @ONLY)
file(READ ${recipes_out}/.check-wrapper CHECK_WRAPPER)
string(REGEX REPLACE "\n$" "" CHECK_WRAPPER "${CHECK_WRAPPER}")
configure_file(recipes/release-guard.in ${recipes_out}/.release-guard @ONLY)
file(READ ${recipes_out}/.release-guard RELEASE_GUARD)
string(REGEX REPLACE "\n$" "" RELEASE_GUARD "${RELEASE_GUARD}")

set(script_permissions FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                        WORLD_READ WORLD_EXECUTE)
configure_file(recipes/jamf/tv55310-uninstall-policy.sh.in ${recipes_out}/jamf/tv55310-uninstall-policy.sh @ONLY
               ${script_permissions})
configure_file(recipes/jamf/tv55310-extension-attribute.sh.in ${recipes_out}/jamf/tv55310-extension-attribute.sh
               @ONLY ${script_permissions})
configure_file(recipes/ansible/uninstall-tv55310.yml.in ${recipes_out}/ansible/uninstall-tv55310.yml @ONLY)
configure_file(recipes/ansible/inventory.example ${recipes_out}/ansible/inventory.example COPYONLY)

# Munki's scripts stand in the pkginfo's XML, escaped.
foreach(script installcheck preinstall)
  configure_file(recipes/munki/${script}.sh.in ${recipes_out}/munki/.${script}.sh @ONLY)
  file(READ ${recipes_out}/munki/.${script}.sh text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(TOUPPER ${script} name)
  set(${name}_SCRIPT "${text}")
endforeach()
configure_file(recipes/munki/TV55310-uninstall.pkginfo.in ${recipes_out}/munki/TV55310-uninstall.pkginfo @ONLY)
configure_file(doc/README-admin.txt.in ${PROJECT_BINARY_DIR}/README-admin.txt @ONLY)
