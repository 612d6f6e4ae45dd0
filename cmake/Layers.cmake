# One library per folder of src/, as cmake/layers.txt lays them out: lk_<folder>, built from every
# .cpp under src/<folder> (picked up by glob, so a new file or subfolder needs no edit here).
#
# Each folder is given an include root of its own, build/include-roots/<folder>/, holding only a
# link named <folder> to src/<folder>. A library sees its own root and the roots of the folders it
# may use, never src/ itself, so `#include "session/GameManager.h"` in a folder that may not use the
# session does not compile.

set(LARKSPAN_LAYER_TABLE ${CMAKE_SOURCE_DIR}/cmake/layers.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LARKSPAN_LAYER_TABLE})
set(LARKSPAN_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)

# The include root of `folder`, made again at each configure (a moved source tree is followed).
function(larkspan_include_root folder out)
  set(root ${LARKSPAN_INCLUDE_ROOTS}/${folder})
  file(MAKE_DIRECTORY ${root})
  file(REMOVE ${root}/${folder})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# lk_<folder> with the given folders as its dependencies. Sources named in EXCLUDE_REGEX are left out.
function(larkspan_folder_library folder)
  cmake_parse_arguments(arg "" "EXCLUDE_REGEX" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  if(arg_EXCLUDE_REGEX)
    list(FILTER srcs EXCLUDE REGEX "${arg_EXCLUDE_REGEX}")
  endif()
  set(name lk_${folder})
  larkspan_include_root(${folder} own)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    # A folder of headers only.
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${own})
  foreach(dep ${arg_DEPENDS})
    target_link_libraries(${name} ${scope} lk_${dep})
  endforeach()
endfunction()

# Sources that belong to one build only: the browser's back-ends (Web*.cpp) stay out of the desktop
# build; the browser build names the desktop-only ones it leaves out.
if(NOT DEFINED LARKSPAN_SOURCE_EXCLUDE)
  set(LARKSPAN_SOURCE_EXCLUDE "/Web[A-Z][A-Za-z]*\\.cpp$")
endif()

# Every folder of the table, in its order; LARKSPAN_GAME_FOLDERS lists the game ones.
file(STRINGS ${LARKSPAN_LAYER_TABLE} layer_lines REGEX "^[a-z]")
set(LARKSPAN_GAME_FOLDERS)
foreach(line ${layer_lines})
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(POP_FRONT fields folder kind)
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/src/${folder})
    continue()
  endif()
  set(exclude "${LARKSPAN_SOURCE_EXCLUDE}")
  if(folder STREQUAL "app")
    # main() and the services installed before it go into each executable, not into the library.
    set(exclude "${exclude}|.*/app/(main|DefaultServices)\\.cpp$")
  endif()
  larkspan_folder_library(${folder} DEPENDS ${fields} EXCLUDE_REGEX "${exclude}")
  if(kind STREQUAL "game")
    list(APPEND LARKSPAN_GAME_FOLDERS ${folder})
  endif()
endforeach()

# A folder of src/ that the table does not name would be built into nothing.
file(GLOB src_entries LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/src/*)
foreach(entry ${src_entries})
  get_filename_component(folder ${entry} NAME)
  if(IS_DIRECTORY ${entry} AND NOT TARGET lk_${folder})
    message(FATAL_ERROR "src/${folder} is not in cmake/layers.txt: add a line naming the folders it may use")
  endif()
endforeach()
