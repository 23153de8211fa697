# Helpers shared by the subsystem folders.

# One static library per subsystem folder, made of every source in it.
function(vesk_add_library target)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
       "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
  list(FILTER _srcs EXCLUDE REGEX "/main\\.cpp$")
  list(FILTER _srcs INCLUDE REGEX "\\.(cpp|qrc)$|\\.h$")
  add_library(${target} STATIC ${_srcs})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# A program that skipped tests for want of the real data (its "REAL DATA
# MISSING" warning) and failed none, to the end of its run: ctest counts it as
# skipped. A failure, or anything printed after the run (a sanitizer report),
# keeps it failed.
set(VESK_REAL_DATA_SKIP_REGEX
    "REAL DATA MISSING.*\nTotals: [0-9]+ passed, 0 failed, [^\n]*\n[*]+ Finished testing of [^\n]*\n*$")

# A Qt Test program registered with CTest. Real data is found through
# S101_DATA_DIR (environment) with the configured folder as default.
function(vesk_add_qtest source)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  get_filename_component(_name "${source}" NAME_WE)
  add_executable(${_name} "${source}")
  target_link_libraries(${_name} PRIVATE ${ARG_LIBS} vesk_testsupport Qt5::Test)
  add_test(NAME ${_name} COMMAND ${_name})
  set_tests_properties(${_name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;S101_DATA_DIR=${S101_DATA_DIR}"
    WORKING_DIRECTORY "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    SKIP_REGULAR_EXPRESSION "${VESK_REAL_DATA_SKIP_REGEX}"
    TIMEOUT 600)
  if(ARG_LABELS)
    set_tests_properties(${_name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# Every tst_*.cpp of the calling folder becomes one test program.
function(vesk_add_qtests_in_folder)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp")
  foreach(_t ${_tests})
    vesk_add_qtest("${_t}" LIBS ${ARG_LIBS} LABELS ${ARG_LABELS})
  endforeach()
endfunction()

# Every sub-folder with a CMakeLists.txt (tools, benchmarks).
function(vesk_add_subfolders)
  file(GLOB _entries RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT _entries)
  foreach(_e ${_entries})
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${_e}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${_e}/CMakeLists.txt")
      add_subdirectory(${_e})
    endif()
  endforeach()
endfunction()

# The catalogues of S101_DATA_DIR linked into the folder dir, in
# the layout the program expects, and the datasets, where the viewer's
# open-file dialog starts.
function(vesk_link_catalogues dir)
  if(NOT S101_DATA_PRESENT)
    return()
  endif()
  file(MAKE_DIRECTORY "${dir}")
  foreach(_cat S-101FC S-101PC datasets)
    if(NOT EXISTS "${dir}/${_cat}")
      file(CREATE_LINK "${S101_DATA_DIR}/${_cat}" "${dir}/${_cat}" SYMBOLIC)
    endif()
  endforeach()
endfunction()
