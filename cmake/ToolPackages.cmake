# The tool's own flat package, which puts the uninstaller and the check in
# /Library/Management/tv55310, root's alone, and the Munki condition's,
# which puts the verdict condition in /usr/local/munki/conditions: made on
# Linux by cmake/flat_package.py, the same bytes from the same commit, each
# with its Munki pkginfo, made from the package. Made at every build, as
# the release archive is: their date is the last commit's (from a source
# archive, with no git, the newest time of its files, which git archive
# sets to the commit's).
find_program(TOVI_PYTHON3 python3)
if(NOT TOVI_PYTHON3)
  message(FATAL_ERROR "python3 is needed to write the tool's packages (Debian: apt-get install python3)")
endif()
set(TOVI_TOOL_PACKAGE ${PROJECT_BINARY_DIR}/TV55310-uninstaller-tool-${PROJECT_VERSION}.pkg)
set(TOVI_CONDITION_PACKAGE ${PROJECT_BINARY_DIR}/TV55310-verdict-condition-${PROJECT_VERSION}.pkg)
set(package_dir ${PROJECT_BINARY_DIR}/packages)
configure_file(recipes/package/postinstall.in ${package_dir}/postinstall @ONLY)
configure_file(recipes/munki/tv55310_verdict.in ${package_dir}/tv55310_verdict @ONLY)
file(GENERATE OUTPUT ${package_dir}/tool-payload CONTENT
"755\t${hashed_tool}\t${TOVI_TOOL_NAME}
755\t${PROJECT_BINARY_DIR}/tv55310-check\ttv55310-check
")
file(WRITE ${package_dir}/condition-payload "755\t${package_dir}/tv55310_verdict\ttv55310_verdict\n")
set(flat_package ${TOVI_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/flat_package.py write --source-dir ${PROJECT_SOURCE_DIR}
    --version ${PROJECT_VERSION})
set(pkginfo ${TOVI_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/munki_pkginfo.py --minimum-os ${TOVI_OLDEST_MACOS}.0)
add_custom_target(tool_packages ALL
  COMMAND ${flat_package} --identifier ${TOVI_TOOL_PACKAGE_ID} --install-location ${TOVI_TOOL_FOLDER_ON_MAC}
          --postinstall ${package_dir}/postinstall ${TOVI_TOOL_PACKAGE} ${package_dir}/tool-payload
  COMMAND ${flat_package} --identifier ${TOVI_CONDITION_PACKAGE_ID} --install-location /usr/local/munki/conditions
          ${TOVI_CONDITION_PACKAGE} ${package_dir}/condition-payload
  COMMAND ${pkginfo} ${TOVI_TOOL_PACKAGE} ${recipes_out}/munki/TV55310-uninstaller-tool.pkginfo
          --name TV55310-uninstaller-tool --display-name "TV55310 uninstaller (the tool)"
          --description "Puts the TV55310 uninstaller and tv55310-check in ${TOVI_TOOL_FOLDER_ON_MAC}, root's alone, for the TV55310-uninstall item."
  COMMAND ${pkginfo} ${TOVI_CONDITION_PACKAGE} ${recipes_out}/munki/TV55310-verdict-condition.pkginfo
          --name TV55310-verdict-condition --display-name "TV55310 verdict (a Munki condition)"
          --description "Records tv55310-check's verdict as the condition tv55310_verdict at every Munki run, for reports and conditional items."
  DEPENDS ${hashed_tool_target}
  BYPRODUCTS ${TOVI_TOOL_PACKAGE} ${TOVI_CONDITION_PACKAGE} ${recipes_out}/munki/TV55310-uninstaller-tool.pkginfo
             ${recipes_out}/munki/TV55310-verdict-condition.pkginfo
  VERBATIM)
