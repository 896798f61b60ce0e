# The Windows build, cross-compiled with cmake/mingw-w64.cmake against the
# libraries scripts/windows/deps.sh builds. The platform seam does not yet
# cover the file layer (folder handles, safe open/read/write, lock,
# discovery, the run's files), so this builds the parts that already stand
# on it: the core and the rule engine, and their unit tests.
# The programs follow once the seam is complete.

# Static runtime: the programs run without MinGW's DLLs beside them.
add_link_options(-static -static-libgcc -static-libstdc++)
# Unicode Win32 API throughout; localtime_r/gmtime_r from MinGW's time.h.
add_compile_definitions(UNICODE _UNICODE _POSIX_THREAD_SAFE_FUNCTIONS)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
# ICU's common library with the stub data: properties and case mapping are
# compiled into it (see scripts/windows/deps.sh).
find_library(ICUUC_LIBRARY NAMES libicuuc.a REQUIRED)
find_library(ICUDATA_LIBRARY NAMES libicudata.a REQUIRED)
add_library(icu_common INTERFACE)
target_link_libraries(icu_common INTERFACE ${ICUUC_LIBRARY} ${ICUDATA_LIBRARY})
target_compile_definitions(icu_common INTERFACE U_STATIC_IMPLEMENTATION)

# The core's sources that still call the POSIX file layer directly; the
# handlers, the run, the window and the command line follow with them (and
# MuPDF, poppler, Tcl/Tk for the formats and the window).
set(VEILWRIGHT_WINDOWS_PENDING
  core/config_file.cpp core/folder_fd.cpp core/hashing_file.cpp core/name_text.cpp
  core/output_lock.cpp core/safe_read.cpp core/safe_write.cpp core/system_error.cpp
  core/temporary_registry.cpp core/text_file.cpp)
file(GLOB_RECURSE CORE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/core/*.cpp ${CMAKE_SOURCE_DIR}/engine/*.cpp)
list(FILTER CORE_SOURCES EXCLUDE REGEX "/core/platform/posix/")
foreach(pending ${VEILWRIGHT_WINDOWS_PENDING})
  list(REMOVE_ITEM CORE_SOURCES ${CMAKE_SOURCE_DIR}/${pending})
endforeach()
add_library(veilwright_core STATIC ${CORE_SOURCES})
target_include_directories(veilwright_core PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(veilwright_core PUBLIC VEILWRIGHT_VERSION="${PROJECT_VERSION}")
target_link_libraries(veilwright_core
  PUBLIC nlohmann_json::nlohmann_json PkgConfig::PUGIXML
  PRIVATE icu_common PkgConfig::PCRE2 PkgConfig::RE2 bcrypt Threads::Threads)

if(NOT VEILWRIGHT_TESTS)
  return()
endif()
find_package(GTest REQUIRED)
# The unit tests of what is built above; run under Wine by
# scripts/windows/check.sh.
set(VEILWRIGHT_WINDOWS_TESTS path_rules_test utf8_validation_test char_classes_test
  json_text_test pcre_pattern_test detectors_test cn_detectors_test custom_rules_test
  engine_differential_test redaction_test sha256_test)
set(WINDOWS_TEST_SOURCES ${CMAKE_SOURCE_DIR}/tests/reference_detectors.cpp)
foreach(t ${VEILWRIGHT_WINDOWS_TESTS})
  list(APPEND WINDOWS_TEST_SOURCES ${CMAKE_SOURCE_DIR}/tests/${t}.cpp)
endforeach()
add_executable(veilwright_tests ${WINDOWS_TEST_SOURCES})
target_link_libraries(veilwright_tests PRIVATE veilwright_core icu_common GTest::gtest
  GTest::gmock GTest::gtest_main)
