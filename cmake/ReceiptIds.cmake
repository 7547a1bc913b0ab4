# The vendor's installer receipt identifiers are spliced unquoted into root
# shell commands, so only a plain reverse-domain identifier may be configured:
# a-z, 0-9, "." and "-", a letter or digit first (grep and pkgutil would take a
# leading "-" for an option), and the receipt's fixed ending after a non-empty
# prefix. The same rule is enforced again at compile time.

# The vendor's receipts, in the order the uninstaller forgets them: one row
# each, "NAME|DEFAULT|ENDING". Each is the build setting TOVI_RECEIPT_ID_NAME
# (the scenarios' placeholder @NAME@), checked against its ending; the C++,
# the check, the recipes, the simulated Mac and the docs all take the list
# from here (TOVI_RECEIPT_NAMES, TOVI_RECEIPT_IDS, TOVI_RECEIPT_ID_DEFAULTS).
# A receipt more is a row more here: its texts, the tests' copy of them, the
# recovery commands, the settings test and the scenarios all follow this
# list; then cmake --build BUILD --target docs-tables writes it into the
# README's and the man page's tables (the tests say so when it is due).
set(TOVI_RECEIPTS
  "DRIVER|com.tovi.driver.tv55310|.tv55310"
  "PKG_10_8|com.tovi.pkg.tv55310-10.8|.pkg.tv55310-10.8"
  "PKG_10_9|com.tovi.pkg.tv55310-10.9|.pkg.tv55310-10.9")

# A refused value is not kept in the cache: the next configure, without it,
# builds with the default again instead of failing on the old mistake.
function(tovi_check_receipt_id setting ending)
  set(value "${${setting}}")
  set(problem "")
  if(NOT value MATCHES "^[a-z0-9][a-z0-9.-]*$")
    set(problem "only a-z, 0-9, '.' and '-' are allowed, beginning with a letter or digit")
  else()
    string(LENGTH "${value}" value_length)
    string(LENGTH "${ending}" ending_length)
    math(EXPR prefix_length "${value_length} - ${ending_length}")
    if(prefix_length LESS_EQUAL 0)
      set(problem "it must end in \"${ending}\" after a non-empty prefix")
    else()
      string(SUBSTRING "${value}" ${prefix_length} ${ending_length} tail)
      if(NOT tail STREQUAL ending)
        set(problem "it must end in \"${ending}\"")
      endif()
    endif()
  endif()
  if(problem)
    set_property(CACHE ${setting} PROPERTY VALUE "${${setting}_DEFAULT}")
    message(FATAL_ERROR "Bad build setting ${setting}=\"${value}\": ${problem}. "
                        "The setting is back to its default, ${${setting}_DEFAULT}.")
  endif()
endfunction()

set(TOVI_RECEIPT_NAMES "")
set(TOVI_RECEIPT_IDS "")
set(TOVI_RECEIPT_ID_DEFAULTS "")
set(TOVI_RECEIPT_ENDINGS "")
foreach(row IN LISTS TOVI_RECEIPTS)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 default)
  list(GET fields 2 ending)
  set(TOVI_RECEIPT_ID_${name}_DEFAULT "${default}")
  set(TOVI_RECEIPT_ID_${name} "${default}" CACHE STRING "Identifier of the vendor's ${name} receipt (ends in ${ending})")
  tovi_check_receipt_id(TOVI_RECEIPT_ID_${name} "${ending}")
  list(APPEND TOVI_RECEIPT_NAMES "${name}")
  list(APPEND TOVI_RECEIPT_IDS "${TOVI_RECEIPT_ID_${name}}")
  list(APPEND TOVI_RECEIPT_ID_DEFAULTS "${default}")
  list(APPEND TOVI_RECEIPT_ENDINGS "${ending}")
endforeach()

# The vendor kext's bundle identifier, which the check asks kextstat about.
# It stands in the check's shell text, so it too is a plain identifier:
# letters, digits, "." and "-", a letter or digit first, at least one dot.
set(TOVI_VENDOR_BUNDLE_ID_DEFAULT "com.tovi.driver.TV55310")
set(TOVI_VENDOR_BUNDLE_ID "${TOVI_VENDOR_BUNDLE_ID_DEFAULT}" CACHE STRING
    "Bundle identifier of the vendor's kext, TV55310.kext (for the check's kextstat -b)")
if(NOT TOVI_VENDOR_BUNDLE_ID MATCHES "^[A-Za-z0-9][A-Za-z0-9-]*(\\.[A-Za-z0-9-]+)+$")
  set(refused "${TOVI_VENDOR_BUNDLE_ID}")
  set_property(CACHE TOVI_VENDOR_BUNDLE_ID PROPERTY VALUE "${TOVI_VENDOR_BUNDLE_ID_DEFAULT}")
  message(FATAL_ERROR "Bad build setting TOVI_VENDOR_BUNDLE_ID=\"${refused}\": only letters, digits, '.' and '-' "
                      "are allowed, in dot-separated parts beginning with a letter or digit. "
                      "The setting is back to its default, ${TOVI_VENDOR_BUNDLE_ID_DEFAULT}.")
endif()

# The identifier of the tool's own package, whose receipt pkgutil then
# lists beside any of the vendor's. The uninstaller's probe,
# pkgutil --pkgs | grep 'ID', matches a part of a line, and each "." in ID
# any character: so it must be no match for any of the vendor's
# identifiers, or the tool's own receipt would pass for the vendor's, and
# be forgotten as one.
set(TOVI_TOOL_PACKAGE_ID_DEFAULT "com.tovi.tv55310-uninstaller-tool")
set(TOVI_TOOL_PACKAGE_ID "${TOVI_TOOL_PACKAGE_ID_DEFAULT}" CACHE STRING
    "Identifier of the tool's own package and of its receipt on the Mac")
set(refused "")
if(NOT TOVI_TOOL_PACKAGE_ID MATCHES "^[a-z0-9][a-z0-9-]*(\\.[a-z0-9-]+)+$")
  set(refused "only a-z, 0-9, '.' and '-' are allowed, a letter or digit first, with at least one dot and no empty part")
else()
  # The Munki condition's package is named after it.
  set(TOVI_CONDITION_PACKAGE_ID "${TOVI_TOOL_PACKAGE_ID}.verdict-condition")
  foreach(id IN LISTS TOVI_RECEIPT_IDS)
    # As grep reads it: these identifiers hold no character but "." that a
    # regular expression treats apart.
    if(TOVI_CONDITION_PACKAGE_ID MATCHES "${id}")
      set(refused "the uninstaller's probe for the vendor's receipt ${id} would take it, or its condition package's, for that one")
    endif()
  endforeach()
endif()
if(refused)
  set(value "${TOVI_TOOL_PACKAGE_ID}")
  set_property(CACHE TOVI_TOOL_PACKAGE_ID PROPERTY VALUE "${TOVI_TOOL_PACKAGE_ID_DEFAULT}")
  message(FATAL_ERROR "Bad build setting TOVI_TOOL_PACKAGE_ID=\"${value}\": ${refused}. "
                      "The setting is back to its default, ${TOVI_TOOL_PACKAGE_ID_DEFAULT}.")
endif()
