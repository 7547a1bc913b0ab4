# The fleet tools' recipes, made from their templates in recipes/ with this
# build's check embedded (its receipt and bundle identifiers), so that none
# can drift from the check: into ${PROJECT_BINARY_DIR}/recipes. Also the
# release archive's README-admin.txt.
set(TOVI_TOOL_FOLDER_ON_MAC /Library/Management/tv55310)
set(TOVI_TOOL_PATH_ON_MAC ${TOVI_TOOL_FOLDER_ON_MAC}/${TOVI_TOOL_NAME})
set(TOVI_CONDITION_ON_MAC /usr/local/munki/conditions/tv55310_verdict)
set(recipes_out ${PROJECT_BINARY_DIR}/recipes)
file(READ ${PROJECT_BINARY_DIR}/tv55310-check CHECK_TEXT)
configure_file(recipes/check-wrapper.in ${recipes_out}/.check-wrapper @ONLY)
file(READ ${recipes_out}/.check-wrapper CHECK_WRAPPER)
string(REGEX REPLACE "\n$" "" CHECK_WRAPPER "${CHECK_WRAPPER}")
configure_file(recipes/verdict-words.in ${recipes_out}/.verdict-words COPYONLY)
file(READ ${recipes_out}/.verdict-words VERDICT_WORDS)
string(REGEX REPLACE "\n$" "" VERDICT_WORDS "${VERDICT_WORDS}")
foreach(guard release tool)
  configure_file(recipes/${guard}-guard.in ${recipes_out}/.${guard}-guard @ONLY)
  file(READ ${recipes_out}/.${guard}-guard text)
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(TOUPPER ${guard} name)
  set(${name}_GUARD "${text}")
endforeach()

set(script_permissions FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                        WORLD_READ WORLD_EXECUTE)
# The two that run the uninstaller as root check its SHA-256 first, which is
# known only once it is linked: configured into .staged/, and finished by
# the recipes target at each build of the uninstaller.
configure_file(recipes/jamf/tv55310-uninstall-policy.sh.in ${recipes_out}/.staged/tv55310-uninstall-policy.sh @ONLY)
configure_file(recipes/jamf/tv55310-extension-attribute.sh.in ${recipes_out}/.staged/tv55310-extension-attribute.sh @ONLY)
# The tool's removal, once the check says clean: one script, for Jamf's
# policy, by hand, and as each Munki item's uninstall_script (which
# cmake/munki_pkginfo.py takes from munki/.uninstall.sh).
configure_file(recipes/remove-tool.sh.in ${recipes_out}/jamf/tv55310-remove-tool.sh @ONLY ${script_permissions})
configure_file(recipes/remove-tool.sh.in ${recipes_out}/munki/.uninstall.sh @ONLY)
configure_file(recipes/ansible/uninstall-tv55310.yml.in ${recipes_out}/ansible/uninstall-tv55310.yml @ONLY)
configure_file(recipes/ansible/inventory.example ${recipes_out}/ansible/inventory.example COPYONLY)

# The Fleet policy, with the build's identifiers as SQL strings.
list(JOIN TOVI_RECEIPT_IDS "', '" TOVI_RECEIPT_IDS_SQL)
set(TOVI_RECEIPT_IDS_SQL "'${TOVI_RECEIPT_IDS_SQL}'")
configure_file(recipes/fleet/tv55310-policy.sql.in ${recipes_out}/fleet/tv55310-policy.sql @ONLY)
configure_file(recipes/fleet/README.md ${recipes_out}/fleet/README.md COPYONLY)
# And as Fleet's YAML, the same query as a block scalar.
file(READ ${recipes_out}/fleet/tv55310-policy.sql TOVI_POLICY_SQL_INDENTED)
string(REGEX REPLACE "\n$" "" TOVI_POLICY_SQL_INDENTED "${TOVI_POLICY_SQL_INDENTED}")
string(REPLACE "\n" "\n    " TOVI_POLICY_SQL_INDENTED "    ${TOVI_POLICY_SQL_INDENTED}")
configure_file(recipes/fleet/tv55310-policy.yml.in ${recipes_out}/fleet/tv55310-policy.yml @ONLY)

# Munki's scripts stand in the pkginfo's XML, escaped.
foreach(script installcheck preinstall uninstallcheck uninstall)
  if(NOT script STREQUAL uninstall)
    configure_file(recipes/munki/${script}.sh.in ${recipes_out}/munki/.${script}.sh @ONLY)
  endif()
  file(READ ${recipes_out}/munki/.${script}.sh text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(TOUPPER ${script} name)
  set(${name}_SCRIPT "${text}")
endforeach()
configure_file(recipes/munki/TV55310-uninstall.pkginfo.in ${recipes_out}/.staged/TV55310-uninstall.pkginfo @ONLY)
set(hashed ${recipes_out}/jamf/tv55310-uninstall-policy.sh ${recipes_out}/jamf/tv55310-extension-attribute.sh
           ${recipes_out}/munki/TV55310-uninstall.pkginfo)
# The uninstaller they meet on the Mac: in a build that runs the release's
# Mach-O in the simulated Mac, that one.
if(TOVI_SIMULATED_TOOL)
  set(hashed_tool ${TOVI_SIMULATED_TOOL})
  set(hashed_tool_target release_macho)
else()
  set(hashed_tool $<TARGET_FILE:uninstaller>)
  set(hashed_tool_target uninstaller)
endif()
add_custom_command(OUTPUT ${hashed}
  COMMAND ${CMAKE_COMMAND} -DTOOL=${hashed_tool} -DSTAGED=${recipes_out}/.staged -DOUT=${recipes_out}
          -P ${PROJECT_SOURCE_DIR}/cmake/EmbedToolHash.cmake
  DEPENDS ${hashed_tool_target} ${hashed_tool} ${recipes_out}/.staged/tv55310-uninstall-policy.sh
          ${recipes_out}/.staged/tv55310-extension-attribute.sh ${recipes_out}/.staged/TV55310-uninstall.pkginfo
          ${PROJECT_SOURCE_DIR}/cmake/EmbedToolHash.cmake
  COMMENT "Writing the recipes with the tool's SHA-256: Jamf's two scripts, Munki's pkginfo"
  VERBATIM)
add_custom_target(recipes ALL DEPENDS ${hashed})
configure_file(doc/README-admin.txt.in ${PROJECT_BINARY_DIR}/README-admin.txt @ONLY)
include(cmake/ToolPackages.cmake)
