# Runtime pieces of the programs that create QGIS layers.

# PROJ's database beside an executable: QGIS finds EPSG:4326 there whatever
# PROJ_LIB says (package proj-data). A link, so that every program folder of
# every build shares the one database of the system and follows its updates.
set(VESK_PROJ_DB "/usr/share/proj/proj.db" CACHE FILEPATH "PROJ database linked beside the QGIS programs")

function(vesk_link_proj_db dir)
  if(EXISTS "${VESK_PROJ_DB}")
    file(MAKE_DIRECTORY "${dir}")
    file(CREATE_LINK "${VESK_PROJ_DB}" "${dir}/proj.db" SYMBOLIC)
  else()
    message(WARNING "${VESK_PROJ_DB} is missing (package proj-data): QGIS programs rely on PROJ's own path")
  endif()
endfunction()

# A Qt Test program that needs QGIS. It gets an output folder of its own, with
# proj.db and the catalogues, so that its logs folder is its own under a
# parallel ctest run.
function(vesk_add_qgis_qtest source)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  vesk_add_qtest("${source}" LIBS ${ARG_LIBS} LABELS ${ARG_LABELS})
  get_filename_component(_name "${source}" NAME_WE)
  set(_dir "${CMAKE_BINARY_DIR}/tests-out/${_name}")
  set_target_properties(${_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${_dir}")
  set_tests_properties(${_name} PROPERTIES WORKING_DIRECTORY "${_dir}")
  vesk_link_proj_db("${_dir}")
  vesk_link_catalogues("${_dir}")
endfunction()
