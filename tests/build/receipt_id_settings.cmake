# Bad receipt identifiers must stop the build, naming the setting, both at
# configure time and at compile time; so must a bad bundle identifier of the
# vendor kext, which only the check's script uses, at configure time. Run as:
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=... -DGENERATED=BUILD/generated
#         -DNAMES=DRIVER,PKG_10_8,... -DDEFAULTS=driver,pkg-10.8,...
#         -DENDINGS=.tv55310,... -P receipt_id_settings.cmake
# NAMES, DEFAULTS and ENDINGS are the build's receipts, the identifiers it
# defaults to and their fixed endings, from cmake/ReceiptIds.cmake: every
# receipt's setting is fed each bad value of the table below, made from its
# own ending.

set(failures 0)
string(REPLACE "," ";" NAMES "${NAMES}")
string(REPLACE "," ";" DEFAULTS "${DEFAULTS}")
string(REPLACE "," ";" ENDINGS "${ENDINGS}")
list(GET DEFAULTS 0 default_driver)
list(LENGTH NAMES receipt_count)

# For each receipt: its default as a compiler define, another well-formed
# identifier for the control below, and the rows of "setting | value | why
# it must be refused", made from its own ending; then the vendor kext's
# bundle identifier's rows.
set(default_defines "")
set(other_defines "")
set(bad_values "")
foreach(name IN LISTS NAMES)
  list(FIND NAMES ${name} index)
  list(GET DEFAULTS ${index} default)
  list(GET ENDINGS ${index} ending)
  list(APPEND default_defines "-DTOVI_RECEIPT_ID_${name}=\"${default}\"")
  list(APPEND other_defines "-DTOVI_RECEIPT_ID_${name}=\"net.example${ending}\"")
  math(EXPR next "(${index} + 1) % ${receipt_count}")
  list(GET DEFAULTS ${next} other)
  string(REGEX REPLACE ".$" "" cut_short "${default}")
  string(TOUPPER "${default}" upper)
  set(setting TOVI_RECEIPT_ID_${name})
  list(APPEND bad_values
    "${setting}|${cut_short}|wrong ending"
    "${setting}|${ending}|nothing before the ending"
    "${setting}|${upper}|upper case"
    "${setting}|com.tovi driver${ending}|a space splits it in two"
    "${setting}|com.$(reboot)${ending}|shell expansion"
    "${setting}|-f${ending}|taken for an option"
    "${setting}|com.tovi'${ending}|a quote ends the probe's pattern"
    "${setting}|${default}&&id|a command after it")
  if(NOT next EQUAL index)
    list(APPEND bad_values "${setting}|${other}|ending of another receipt")
  endif()
endforeach()
list(APPEND bad_values
  # The vendor kext's bundle identifier stands in the check's script only, so
  # it has no compile stage.
  "TOVI_VENDOR_BUNDLE_ID|com.tovi driver.TV55310|a space splits it in two"
  "TOVI_VENDOR_BUNDLE_ID|com.tovi.$(reboot)|shell expansion"
  "TOVI_VENDOR_BUNDLE_ID|TV55310|no dot: not a bundle identifier"
  "TOVI_VENDOR_BUNDLE_ID|-b.TV55310|taken for an option"
  "TOVI_VENDOR_BUNDLE_ID|com.tovi.\"TV55310|a quote ends the script's word"
  # The tool's own package: configure time only, too. The uninstaller's
  # receipt probe (grep) must never take its receipt for the vendor's.
  "TOVI_TOOL_PACKAGE_ID|${default_driver}|the vendor's own identifier"
  "TOVI_TOOL_PACKAGE_ID|${default_driver}.tool|the vendor's identifier inside it"
  "TOVI_TOOL_PACKAGE_ID|net.${default_driver}|the vendor's identifier after a prefix")
list(GET DEFAULTS -1 last_default)
string(REPLACE "." "x" dotted "${last_default}")
list(APPEND bad_values
  "TOVI_TOOL_PACKAGE_ID|net.${dotted}-tool|each dot of the vendor's identifier matches any character"
  "TOVI_TOOL_PACKAGE_ID|com.tovi $(reboot)|shell expansion"
  "TOVI_TOOL_PACKAGE_ID|uninstaller|no dot: not a reverse-domain identifier"
  "TOVI_TOOL_PACKAGE_ID|-f.tool|taken for an option")

function(expect_refused stage setting value why output result)
  if(result EQUAL 0)
    message(SEND_ERROR "${stage} accepted ${setting}=\"${value}\" (${why})")
    math(EXPR failures "${failures} + 1")
  elseif(NOT output MATCHES "${setting}")
    message(SEND_ERROR "${stage} refused ${setting}=\"${value}\" without naming the setting:\n${output}")
    math(EXPR failures "${failures} + 1")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

foreach(row IN LISTS bad_values)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 setting)
  list(GET fields 1 value)
  list(GET fields 2 why)

  file(REMOVE_RECURSE "${WORK_DIR}/configure")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/configure" "-D${setting}=${value}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  expect_refused("configure" "${setting}" "${value}" "${why}" "${out}${err}" "${result}")
  if(setting STREQUAL "TOVI_VENDOR_BUNDLE_ID" OR setting STREQUAL "TOVI_TOOL_PACKAGE_ID")
    continue()
  endif()

  set(defines ${default_defines})
  list(FILTER defines EXCLUDE REGEX "^-D${setting}=")
  string(REPLACE "\"" "\\\"" escaped "${value}")
  execute_process(
    COMMAND "${CXX}" -std=c++17 -fsyntax-only -I "${SOURCE_DIR}/src" -I "${GENERATED}" ${defines} "-D${setting}=\"${value}\""
            "${SOURCE_DIR}/src/removal/forget_receipts.cpp"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  expect_refused("compile" "${setting}" "${value}" "${why}" "${out}${err}" "${result}")
endforeach()

# Control: other well-formed identifiers, one for each receipt, are accepted
# by both checks.
execute_process(
  COMMAND "${CXX}" -std=c++17 -fsyntax-only -I "${SOURCE_DIR}/src" -I "${GENERATED}" ${other_defines}
          "${SOURCE_DIR}/src/removal/forget_receipts.cpp"
  RESULT_VARIABLE result ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(SEND_ERROR "compile refused well-formed identifiers:\n${err}")
  math(EXPR failures "${failures} + 1")
endif()
file(REMOVE_RECURSE "${WORK_DIR}/configure")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/configure" -DBUILD_TESTING=OFF
          "-DTOVI_RECEIPT_ID_DRIVER=net.example.usb.tv55310" "-DTOVI_VENDOR_BUNDLE_ID=net.example.driver.TV55310"
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(SEND_ERROR "configure refused a well-formed identifier:\n${out}${err}")
  math(EXPR failures "${failures} + 1")
else()
  # The check of that build looks for what that build removes.
  file(READ "${WORK_DIR}/configure/tv55310-check" check)
  if(NOT check MATCHES "vendor_id=net\\.example\\.driver\\.TV55310\n" OR NOT check MATCHES "receipts=\"net\\.example\\.usb\\.tv55310 com")
    message(SEND_ERROR "the check of a build with other identifiers does not look for them")
    math(EXPR failures "${failures} + 1")
  endif()
endif()
file(REMOVE_RECURSE "${WORK_DIR}/configure")

# A refused value does not stick: the next configure of the same build
# folder, without it, succeeds with the default.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/configure" -DBUILD_TESTING=OFF
          "-DTOVI_RECEIPT_ID_DRIVER=com.tovi.driver.tv5531"
  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/configure"
  RESULT_VARIABLE again OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(STRINGS "${WORK_DIR}/configure/CMakeCache.txt" kept REGEX "^TOVI_RECEIPT_ID_DRIVER:")
if(result EQUAL 0 OR NOT again EQUAL 0 OR NOT kept STREQUAL "TOVI_RECEIPT_ID_DRIVER:STRING=${default_driver}")
  message(SEND_ERROR "a refused identifier stuck (first ${result}, then ${again}, cache ${kept}):\n${out}${err}")
  math(EXPR failures "${failures} + 1")
endif()
file(REMOVE_RECURSE "${WORK_DIR}/configure")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} check(s) of the identifier settings failed")
endif()
