# The Windows build, cross-compiled with cmake/mingw-w64.cmake against the
# libraries scripts/windows/deps.sh builds: the command line with every
# handler whose library is built for Windows (text, Word, Excel), and the
# unit tests. PDF and recognition need MuPDF, poppler and Tesseract, not yet
# built for Windows: their rows are marked unavailable (VEILWRIGHT_WITHOUT_PDF)
# and such files are recorded as skipped, with why.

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

file(GLOB_RECURSE CORE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/core/*.cpp ${CMAKE_SOURCE_DIR}/engine/*.cpp
  ${CMAKE_SOURCE_DIR}/handlers/*.cpp ${CMAKE_SOURCE_DIR}/run/*.cpp)
list(FILTER CORE_SOURCES EXCLUDE REGEX "/core/platform/posix/")
# zlib's side of the deflate seam: ISA-L has no MinGW build.
list(FILTER CORE_SOURCES EXCLUDE REGEX "/handlers/ooxml/deflate/isal[.]cpp$")
list(FILTER CORE_SOURCES EXCLUDE REGEX "/handlers/pdf/")
list(FILTER CORE_SOURCES EXCLUDE REGEX "/handlers/image/")
# The recognition settings are plain configuration reading, no library.
list(APPEND CORE_SOURCES ${CMAKE_SOURCE_DIR}/handlers/image/ocr_settings.cpp)
find_library(LIBZIP_LIBRARY NAMES libzip.a REQUIRED)
find_library(ZLIB_LIBRARY NAMES libz.a REQUIRED)
add_library(veilwright_core STATIC ${CORE_SOURCES})
target_include_directories(veilwright_core PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(veilwright_core PUBLIC VEILWRIGHT_VERSION="${PROJECT_VERSION}"
  PRIVATE VEILWRIGHT_WITHOUT_PDF)
target_link_libraries(veilwright_core
  PUBLIC nlohmann_json::nlohmann_json PkgConfig::PUGIXML
  PRIVATE icu_common PkgConfig::PCRE2 PkgConfig::RE2 ${LIBZIP_LIBRARY} ${ZLIB_LIBRARY} bcrypt shell32 ole32
          Threads::Threads)

file(GLOB CLI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cli/*.cpp)
list(REMOVE_ITEM CLI_SOURCES ${CMAKE_SOURCE_DIR}/cli/main.cpp)
add_library(veilwright_cli_support STATIC ${CLI_SOURCES})
target_link_libraries(veilwright_cli_support PUBLIC veilwright_core)
add_executable(veilwright-cli ${CMAKE_SOURCE_DIR}/cli/main.cpp)
target_link_libraries(veilwright-cli PRIVATE veilwright_cli_support)

# The window, against the Tcl and Tk DLLs of the prefix; their script
# library ships beside it (scripts/windows/package.sh).
find_library(TCL_LIBRARY NAMES libtcl86.dll.a REQUIRED)
find_library(TK_LIBRARY NAMES libtk86.dll.a REQUIRED)
file(GLOB UI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*.cpp)
list(REMOVE_ITEM UI_SOURCES ${CMAKE_SOURCE_DIR}/ui/main.cpp)
add_library(veilwright_ui STATIC ${UI_SOURCES})
target_compile_definitions(veilwright_ui PUBLIC
  VEILWRIGHT_PUBLISHER_URL="${VEILWRIGHT_PUBLISHER_URL}")
target_link_libraries(veilwright_ui PUBLIC veilwright_core ${TCL_LIBRARY} ${TK_LIBRARY}
  PRIVATE icu_common Threads::Threads)
add_executable(veilwright ${CMAKE_SOURCE_DIR}/ui/main.cpp)
target_link_libraries(veilwright PRIVATE veilwright_ui)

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
