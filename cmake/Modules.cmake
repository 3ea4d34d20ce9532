# Build helpers shared by every module, test and bench directory.
#
#   vz_module(<name> [DEPS <module>...] [LIBS <target>...] [SOURCES <file>...])
#     A host module: the .cpp files of the calling directory (not its
#     subdirectories) become the static library vz_<name>. Headers are
#     included from src/ as "<module>/<file>.h". DEPS are module names.
#
#   vz_test(<name> SOURCES <file>... [DEPS <module>...] [LIBS <target>...])
#     A GoogleTest executable; every TEST becomes one ctest entry.
#
#   vz_bench(<name> SOURCES <file>... [DEPS <module>...] [LIBS <target>...])
#     A program that prints figures; built with everything (so it keeps
#     compiling) but never part of ctest.

if(VZ_WERROR)
  add_compile_options(-Werror)
endif()
add_compile_options(-Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
# GCC 12 at -O2 and above reports -Wrestrict overlaps inside libstdc++'s own
# std::string replace/append once inlined (GCC bug 105651, fixed in 13):
# util/files.cpp and others trip it in Release builds, failing -Werror.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
# Sanitizer builds exist to run the tests under the checkers: -Og keeps them
# fast enough to run and -g1 keeps file and line in every report, at about a
# third of the compile time of -O2 -g. Test code gets the same in every
# build: it is not what is measured, and a large part of what is compiled.
set(VZ_QUICK_COMPILE_OPTIONS -Og -g1)
if(VZ_SANITIZE)
  add_compile_options(${VZ_QUICK_COMPILE_OPTIONS})
endif()
if(VZ_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VZ_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

function(_vz_deps out)
  set(r "")
  foreach(d IN LISTS ARGN)
    list(APPEND r vz_${d})
  endforeach()
  set(${out} ${r} PARENT_SCOPE)
endfunction()

function(vz_module name)
  cmake_parse_arguments(M "" "" "DEPS;LIBS;SOURCES" ${ARGN})
  if(NOT M_SOURCES)
    file(GLOB M_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT M_SOURCES)
    message(STATUS "module ${name}: no sources yet, skipped")
    return()
  endif()
  _vz_deps(deps ${M_DEPS})
  add_library(vz_${name} STATIC ${M_SOURCES})
  target_include_directories(vz_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(vz_${name} PUBLIC ${deps} ${M_LIBS} nlohmann_json::nlohmann_json Threads::Threads)
endfunction()

# Environment for every test: no session bus and no accessibility bus, so
# nothing GLib starts can outlive the run.
set(VZ_TEST_ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/vz-bus;NO_AT_BRIDGE=1")

function(vz_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "DEPS;LIBS;SOURCES" ${ARGN})
  if(NOT T_SOURCES)
    message(STATUS "test ${name}: no sources yet, skipped")
    return()
  endif()
  _vz_deps(deps ${T_DEPS})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE ${deps} ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${VZ_QUICK_COMPILE_OPTIONS})
  target_compile_definitions(${name} PRIVATE VZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VZ_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${VZ_TEST_ENV}")
endfunction()

function(vz_bench name)
  cmake_parse_arguments(B "" "" "DEPS;LIBS;SOURCES" ${ARGN})
  _vz_deps(deps ${B_DEPS})
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE ${deps} ${B_LIBS})
  target_compile_definitions(${name} PRIVATE VZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VZ_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT TARGET bench)
    add_custom_target(bench)
  endif()
  add_dependencies(bench ${name})
endfunction()

# Adds every immediate subdirectory of the calling directory that has a
# CMakeLists.txt, so a new module or test folder needs no edit here.
function(vz_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(c IN LISTS children)
    if(IS_DIRECTORY ${c} AND EXISTS ${c}/CMakeLists.txt)
      add_subdirectory(${c})
    endif()
  endforeach()
endfunction()
include(GoogleTest)
