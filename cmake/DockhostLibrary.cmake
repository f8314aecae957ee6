# One static library per source folder. Sources are picked up by glob so that
# adding a file needs no edit here; CONFIGURE_DEPENDS re-runs the glob on build.
function(dh_library NAME)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS;SUBDIRS" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(sub IN LISTS ARG_SUBDIRS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.h)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(NOT sources)
    # A folder whose code has not been written yet still gives a target to link.
    add_library(${NAME} INTERFACE)
    target_include_directories(${NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${NAME} INTERFACE ${ARG_PUBLIC_LIBS})
    set_property(GLOBAL APPEND PROPERTY DH_LIBRARIES ${NAME})
    return()
  endif()
  file(GLOB all_files CONFIGURE_DEPENDS ${globs})
  add_library(${NAME} STATIC ${all_files})
  # Let moc/uic run again when a file is added to or removed from the folder.
  # With Ninja the automatic code generation keeps its old view of the
  # sources after a glob finds a new one (its inputs are order-only), so a
  # changed list drops its time stamp and the next build regenerates.
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_sources.txt)
  set(previous_list "")
  if(EXISTS ${list_file})
    file(READ ${list_file} previous_list)
  endif()
  if(NOT previous_list STREQUAL "${all_files}")
    file(WRITE ${list_file} "${all_files}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_autogen/timestamp)
  endif()
  target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${NAME} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  target_compile_definitions(${NAME} PUBLIC
    DOCKHOST_VERSION="${PROJECT_VERSION}"
    DOCKHOST_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    DOCKHOST_VERSION_MINOR=${PROJECT_VERSION_MINOR})
  set_property(GLOBAL APPEND PROPERTY DH_LIBRARIES ${NAME})
endfunction()
