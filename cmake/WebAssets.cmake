# The web interface, built and embedded into the program.
#
# Included from the top CMakeLists.txt. It sets
#   VZ_WEB_ASSETS_DIR  the folder whose files are embedded: the web build's
#                      output ${CMAKE_BINARY_DIR}/web-dist with VZ_WEB=ON,
#                      tests/fixtures/web-placeholder with VZ_WEB=OFF (then
#                      neither npm nor node is needed or run)
# and defines
#   vz_web_assets_table(<target>)
#     The static library <target> holding the program's table
#     `assets::embedded_table()`. With VZ_WEB=ON it also adds the web build
#     (custom command, stamp file, target `web`) in the calling directory.
#   vz_embed_assets(<target> NAME <ident> DIR <folder> [DEPENDS <file>...])
#     Any folder into a static library with `assets::<ident>()` (tests use
#     it for fixture sites).
#
# Run as a script (cmake -P cmake/WebAssets.cmake -DWEB_DIR=... -DOUT_DIR=...
# -DVERSION_FILE=... -DSTAMP=... -DNPM=... -DNPX=...) it is the web build step
# itself: `npm ci` when node_modules is missing or older than the lock file,
# then `vite build` into OUT_DIR with VZ_VERSION in the environment.

if(CMAKE_SCRIPT_MODE_FILE)
  file(STRINGS "${VERSION_FILE}" version LIMIT_COUNT 1)
  # Several build directories may share one web/ folder; `npm ci` replaces
  # node_modules wholesale, so two builds at once must not overlap.
  if(DEFINED ENV{TMPDIR})
    set(lock_dir "$ENV{TMPDIR}")
  else()
    set(lock_dir /tmp)
  endif()
  string(MD5 lock_id "${WEB_DIR}")
  file(LOCK "${lock_dir}/vz-web-build-${lock_id}.lock" GUARD PROCESS TIMEOUT 1800 RESULT_VARIABLE lock_rc)
  if(NOT lock_rc EQUAL 0)
    message(FATAL_ERROR "web build: cannot lock ${lock_dir}/vz-web-build-${lock_id}.lock: ${lock_rc}")
  endif()

  set(installed "${WEB_DIR}/node_modules/.package-lock.json")
  if(NOT EXISTS "${installed}" OR "${WEB_DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
    message(STATUS "web build: npm ci")
    execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
      WORKING_DIRECTORY "${WEB_DIR}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "web build: npm ci failed (${rc})")
    endif()
  endif()

  set(ENV{VZ_VERSION} "${version}")
  # --no: never fetch a missing tool from the registry; vite comes from the
  # lock file or not at all.
  execute_process(COMMAND "${NPX}" --no -- vite build --outDir "${OUT_DIR}" --emptyOutDir
    WORKING_DIRECTORY "${WEB_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "web build: vite build failed (${rc})")
  endif()
  if(NOT EXISTS "${OUT_DIR}/index.html")
    message(FATAL_ERROR "web build: ${OUT_DIR}/index.html missing after the build")
  endif()
  file(TOUCH "${STAMP}")
  return()
endif()

set(VZ_WEB_DIR ${PROJECT_SOURCE_DIR}/web)
set(_vz_assets_list_dir ${CMAKE_BINARY_DIR}/generated/assets)

# Every file of `dir` except the named top-level folders, as a list; also
# writes the list to `list_file` (only when it changed), so that removing a
# file re-runs the steps that depend on the list.
function(_vz_collect out dir list_file)
  set(skip ${ARGN})
  file(GLOB top LIST_DIRECTORIES true CONFIGURE_DEPENDS ${dir}/*)
  set(files "")
  foreach(p IN LISTS top)
    get_filename_component(n ${p} NAME)
    if(n IN_LIST skip)
      continue()
    endif()
    if(IS_DIRECTORY ${p})
      file(GLOB_RECURSE sub CONFIGURE_DEPENDS ${p}/*)
      list(APPEND files ${sub})
    else()
      list(APPEND files ${p})
    endif()
  endforeach()
  list(SORT files)
  string(REPLACE ";" "\n" text "${files}")
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${text}\n" @ONLY)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

if(VZ_WEB)
  if(NOT EXISTS ${VZ_WEB_DIR}/package.json)
    message(FATAL_ERROR "VZ_WEB=ON needs the web interface in ${VZ_WEB_DIR} (package.json missing); "
      "configure with -DVZ_WEB=OFF to embed the placeholder page instead")
  endif()
  find_program(VZ_NPM npm REQUIRED)
  find_program(VZ_NPX npx REQUIRED)
  set(VZ_WEB_ASSETS_DIR ${CMAKE_BINARY_DIR}/web-dist)
  set(VZ_WEB_STAMP ${CMAKE_BINARY_DIR}/web-dist.stamp)
  # Sources of the web build: everything under web/ but installed packages,
  # build output and the reports of test runs.
  _vz_collect(VZ_WEB_SOURCES ${VZ_WEB_DIR} ${_vz_assets_list_dir}/web-sources.txt
    node_modules dist coverage test-results playwright-report)
  file(GLOB _vz_vite_configs CONFIGURE_DEPENDS ${VZ_WEB_DIR}/vite.config.*)
  list(APPEND VZ_WEB_SOURCES ${VZ_WEB_DIR}/package.json ${VZ_WEB_DIR}/package-lock.json
    ${VZ_WEB_DIR}/index.html ${_vz_vite_configs} ${PROJECT_SOURCE_DIR}/VERSION
    ${_vz_assets_list_dir}/web-sources.txt)
  list(REMOVE_DUPLICATES VZ_WEB_SOURCES)
else()
  set(VZ_WEB_ASSETS_DIR ${PROJECT_SOURCE_DIR}/tests/fixtures/web-placeholder)
endif()

function(vz_embed_assets target)
  cmake_parse_arguments(E "" "NAME;DIR" "DEPENDS" ${ARGN})
  set(out ${CMAKE_BINARY_DIR}/generated/assets)
  set(cpp ${out}/${E_NAME}.cpp)
  set(asm ${out}/${E_NAME}.S)
  set(bin ${out}/${E_NAME}.bin)
  add_custom_command(OUTPUT ${cpp} ${asm} ${bin}
    COMMAND embed_assets --input ${E_DIR} --output-dir ${out} --name ${E_NAME}
    DEPENDS embed_assets ${E_DEPENDS}
    COMMENT "Embedding ${E_DIR}"
    VERBATIM)
  # .incbin is invisible to dependency scanning: name the blob explicitly.
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${bin})
  add_library(${target} STATIC ${cpp} ${asm})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
endfunction()

function(vz_web_assets_table target)
  if(VZ_WEB)
    add_custom_command(OUTPUT ${VZ_WEB_STAMP}
      COMMAND ${CMAKE_COMMAND} -DWEB_DIR=${VZ_WEB_DIR} -DOUT_DIR=${VZ_WEB_ASSETS_DIR}
        -DVERSION_FILE=${PROJECT_SOURCE_DIR}/VERSION -DSTAMP=${VZ_WEB_STAMP}
        -DNPM=${VZ_NPM} -DNPX=${VZ_NPX}
        -P ${PROJECT_SOURCE_DIR}/cmake/WebAssets.cmake
      DEPENDS ${VZ_WEB_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/WebAssets.cmake
      COMMENT "Building the web interface"
      USES_TERMINAL
      VERBATIM)
    add_custom_target(web DEPENDS ${VZ_WEB_STAMP})
    set(deps ${VZ_WEB_STAMP})
  else()
    _vz_collect(deps ${VZ_WEB_ASSETS_DIR} ${_vz_assets_list_dir}/web-placeholder.txt)
    list(APPEND deps ${_vz_assets_list_dir}/web-placeholder.txt)
  endif()
  vz_embed_assets(${target} NAME embedded_table DIR ${VZ_WEB_ASSETS_DIR} DEPENDS ${deps})
endfunction()
