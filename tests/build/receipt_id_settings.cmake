# Bad receipt identifiers must stop the build, naming the setting, both at
# configure time and at compile time; so must a bad bundle identifier of the
# vendor kext, which only the check's script uses, at configure time. Run as:
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=... -DGENERATED=BUILD/generated
#         -DNAMES=DRIVER,PKG_10_8,... -DDEFAULTS=driver,pkg-10.8,...
#         -P receipt_id_settings.cmake
# NAMES and DEFAULTS are the build's receipts and the identifiers it
# defaults to, from cmake/ReceiptIds.cmake.

set(failures 0)
string(REPLACE "," ";" NAMES "${NAMES}")
string(REPLACE "," ";" DEFAULTS "${DEFAULTS}")
set(default_defines "")
foreach(name IN LISTS NAMES)
  list(FIND NAMES ${name} index)
  list(GET DEFAULTS ${index} default)
  list(APPEND default_defines "-DTOVI_RECEIPT_ID_${name}=\"${default}\"")
endforeach()
list(GET DEFAULTS 0 default_driver)
set(driver TOVI_RECEIPT_ID_DRIVER)
set(pkg_10_8 TOVI_RECEIPT_ID_PKG_10_8)
set(pkg_10_9 TOVI_RECEIPT_ID_PKG_10_9)

# setting | value | why it must be refused
set(bad_values
  "${driver}|com.tovi.driver.tv5531|wrong ending"
  "${driver}|.tv55310|nothing before the ending"
  "${driver}|com.tovi.Driver.tv55310|upper case"
  "${driver}|com.tovi driver.tv55310|a space splits it in two"
  "${driver}|com.$(reboot).tv55310|shell expansion"
  "${driver}|-f.tv55310|taken for an option"
  "${pkg_10_8}|com.tovi.pkg.tv55310-10.9|ending of another receipt"
  "${pkg_10_8}|com.tovi'.pkg.tv55310-10.8|a quote ends the probe's pattern"
  "${pkg_10_9}|com.tovi.pkg.tv55310-10.9&&id|a command after it"
  # The vendor kext's bundle identifier stands in the check's script only, so
  # it has no compile stage.
  "TOVI_VENDOR_BUNDLE_ID|com.tovi driver.TV55310|a space splits it in two"
  "TOVI_VENDOR_BUNDLE_ID|com.tovi.$(reboot)|shell expansion"
  "TOVI_VENDOR_BUNDLE_ID|TV55310|no dot: not a bundle identifier"
  "TOVI_VENDOR_BUNDLE_ID|-b.TV55310|taken for an option"
  "TOVI_VENDOR_BUNDLE_ID|com.tovi.\"TV55310|a quote ends the script's word")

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
  if(setting STREQUAL "TOVI_VENDOR_BUNDLE_ID")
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

# Control: other well-formed identifiers are accepted by both checks.
set(defines ${default_defines})
list(FILTER defines EXCLUDE REGEX "^-DTOVI_RECEIPT_ID_(DRIVER|PKG_10_8|PKG_10_9)=")
execute_process(
  COMMAND "${CXX}" -std=c++17 -fsyntax-only -I "${SOURCE_DIR}/src" -I "${GENERATED}" ${defines}
          "-DTOVI_RECEIPT_ID_DRIVER=\"net.example.usb.tv55310\""
          "-DTOVI_RECEIPT_ID_PKG_10_8=\"net.example.pkg.tv55310-10.8\""
          "-DTOVI_RECEIPT_ID_PKG_10_9=\"net.example.pkg.tv55310-10.9\""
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
