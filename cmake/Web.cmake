# The browser build: the game compiled to WebAssembly with em++ (configured through emcmake by
# scripts/web), drawn with WebGL 2, its files on IndexedDB. The libraries Debian has only as x86
# archives are built from third_party/; everything else comes from the toolchain itself.
#
# The same game code as the desktop build: only the back-ends differ. The desktop-only sources are
# left out below, and the browser's own (src/backends/<system>/Web*.cpp, src/app/Web*.cpp) take
# their place.

set(CMAKE_C_STANDARD 11)
enable_language(C)
set(third ${CMAKE_SOURCE_DIR}/third_party)
set(LARKSPAN_WEB_ROOT ${CMAKE_SOURCE_DIR}/web)

# Threads: the writer, the analytics workers and the clip synthesis run on Web Workers, which
# need the page served cross-origin isolated (scripts/web's server sends the headers).
set(web_threads -pthread)
add_compile_options(${web_threads} -fno-math-errno)
add_link_options(${web_threads})
if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  add_compile_definitions(LARKSPAN_ASSERTS=1)
endif()

# Headers taken from Debian's packages, each folder alone on the path (never /usr/include, whose
# x86 system headers would shadow the toolchain's), the vendored libraries' headers under the
# names the code includes them by, and the toolchain stand-ins of web/include.
set(web_include ${CMAKE_BINARY_DIR}/web-include)
file(MAKE_DIRECTORY ${web_include}/recastnavigation)
foreach(pair "nlohmann=/usr/include/nlohmann" "stb=/usr/include/stb" "SDL2=${third}/SDL2/include")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 target)
  if(NOT EXISTS ${target})
    message(FATAL_ERROR "${target} is missing (scripts/web installs it)")
  endif()
  file(REMOVE ${web_include}/${name})
  file(CREATE_LINK ${target} ${web_include}/${name} SYMBOLIC)
endforeach()
file(GLOB recast_headers ${third}/recastnavigation/Recast/Include/*.h ${third}/recastnavigation/Detour/Include/*.h)
foreach(h ${recast_headers})
  get_filename_component(n ${h} NAME)
  file(REMOVE ${web_include}/recastnavigation/${n})
  file(CREATE_LINK ${h} ${web_include}/recastnavigation/${n} SYMBOLIC)
endforeach()

# --- vendored libraries (warnings are theirs, not ours) ---
file(GLOB_RECURSE bullet_srcs ${third}/bullet/src/LinearMath/*.cpp ${third}/bullet/src/BulletCollision/*.cpp
     ${third}/bullet/src/BulletDynamics/*.cpp)
# The *All.cpp files are unity builds of the same sources.
list(FILTER bullet_srcs EXCLUDE REGEX "All\\.cpp$")
add_library(web_bullet STATIC ${bullet_srcs})
target_include_directories(web_bullet SYSTEM PUBLIC ${third}/bullet/src)
target_compile_options(web_bullet PRIVATE -w)

file(GLOB recast_srcs ${third}/recastnavigation/Recast/Source/*.cpp ${third}/recastnavigation/Detour/Source/*.cpp)
add_library(web_recast STATIC ${recast_srcs})
target_include_directories(web_recast PRIVATE ${third}/recastnavigation/Recast/Include
                           ${third}/recastnavigation/Detour/Include)
target_compile_options(web_recast PRIVATE -w)

# SDL2 with its browser back-ends only: the list of sources the toolchain's own SDL2 port builds.
file(STRINGS ${third}/SDL2/web-sources.txt sdl_rel REGEX "^[^#]")
set(sdl_srcs)
foreach(f ${sdl_rel})
  list(APPEND sdl_srcs ${third}/SDL2/src/${f})
endforeach()
add_library(web_sdl2 STATIC ${sdl_srcs})
target_include_directories(web_sdl2 PRIVATE ${third}/SDL2/include)
target_include_directories(web_sdl2 SYSTEM INTERFACE ${third}/SDL2/include)
target_compile_options(web_sdl2 PRIVATE -w -O2)

# --- the game ---
# Desktop-only back-ends: SQLite, curl, libpng/libjpeg, the network interfaces, the blocking
# window loop. Their Web*.cpp counterparts sit beside them.
set(LARKSPAN_SOURCE_EXCLUDE
    "/backends/store/SqlitePreferenceStore\\.cpp$|/backends/web/CurlWebClient\\.cpp$|/backends/image/JpegDecode\\.cpp$|/backends/render/PngFile\\.cpp$|/backends/ads/NetworkReachability\\.cpp$|/backends/window/DesktopApplication\\.cpp$|/backends/window/Window\\.cpp$|/app/WindowRunner\\.cpp$")
include(cmake/Layers.cmake)

if(LARKSPAN_STRICT_WARNINGS)
  # The desktop build's set, as clang reads it: without -Wdouble-promotion (clang also flags the
  # float arithmetic GCC's leaves alone), with the $0 of inline JavaScript (EM_ASM) allowed, and
  # with the toolchain's only coroutine header, the experimental one, not reported as deprecated;
  # clang's unused-private-field check, which GCC has not, is left to the desktop build's reviews.
  set(strict -Werror -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-qual
      -Wformat=2 -Wnull-dereference -Wimplicit-fallthrough -Wpedantic -Wno-dollar-in-identifier-extension
      -Wno-deprecated-experimental-coroutine -Wno-unused-private-field)
endif()
foreach(folder engine backends ${LARKSPAN_GAME_FOLDERS} content app)
  get_target_property(type lk_${folder} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    target_compile_options(lk_${folder} PRIVATE -Wall -Wextra ${strict})
  endif()
endforeach()
# The stand-ins first, so <coroutine> and <charconv> resolve to them; then Debian's folders. Every
# library and the program see them through the engine.
target_include_directories(lk_engine SYSTEM BEFORE PUBLIC ${LARKSPAN_WEB_ROOT}/include ${web_include})

target_compile_definitions(lk_engine PUBLIC LARKSPAN_VERSION="${PROJECT_VERSION}")
target_link_libraries(lk_backends PRIVATE web_bullet web_recast web_sdl2)
# The game's data is packed into the page at /data; the player's folder is /save (IndexedDB).
target_compile_definitions(lk_backends PRIVATE LARKSPAN_INSTALLED_DATA_RELATIVE="../data"
  LARKSPAN_SOURCE_DATA_DIR="/data")
target_sources(lk_app INTERFACE ${CMAKE_SOURCE_DIR}/src/app/DefaultServices.cpp)

add_executable(larkspan src/app/main.cpp)
target_link_libraries(larkspan PRIVATE lk_app)
set(font_dir /usr/share/fonts/truetype/dejavu)
file(WRITE ${CMAKE_BINARY_DIR}/web-sdl2-library-funcs.json "[\"$autoResumeAudioContext\", \"$dynCall\"]\n")
set(web_link
    -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -sFULL_ES3=1
    -sUSE_SDL=0 -sFETCH=1 -lidbfs.js
    # What the toolchain's own SDL2 port adds: the vendored SDL2's browser code calls these (in
    # a file: the names start with a $, which no shell passes through unharmed).
    -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_BINARY_DIR}/web-sdl2-library-funcs.json
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=268435456 -sMAXIMUM_MEMORY=2147483648
    # Workers made before main, so threads started and joined in one frame never wait for one.
    -sPTHREAD_POOL_SIZE=8
    -sEXIT_RUNTIME=0 -sENVIRONMENT=web,worker
    -sEXPORTED_FUNCTIONS=_main,_lk_web_report,_lk_web_store_state,_lk_web_widget,_lk_web_store_synced,_free,_malloc
    -sEXPORTED_RUNTIME_METHODS=ccall,cwrap,UTF8ToString,stringToNewUTF8,FS,addRunDependency,removeRunDependency
    -sMINIFY_HTML=0
    # (SHELL: keeps each option with its value; CMake would merge the repeated option names)
    "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/data@/data"
    "SHELL:--preload-file ${font_dir}/DejaVuSans.ttf@${font_dir}/DejaVuSans.ttf"
    "SHELL:--preload-file ${font_dir}/DejaVuSans-Bold.ttf@${font_dir}/DejaVuSans-Bold.ttf"
    "SHELL:--shell-file ${LARKSPAN_WEB_ROOT}/shell.html")
target_link_options(larkspan PRIVATE ${web_link})
set_target_properties(larkspan PROPERTIES SUFFIX ".html"
  LINK_DEPENDS "${LARKSPAN_WEB_ROOT}/shell.html")
