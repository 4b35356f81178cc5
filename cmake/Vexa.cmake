# Shared build settings and the small functions every folder uses.

add_compile_options(-Wall -Wextra)

# Reuse objects across build folders and work trees when ccache is there.
find_program(VEXA_CCACHE ccache)
if(VEXA_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${VEXA_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VEXA_CCACHE})
endif()

if(VEXA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VEXA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(VEXA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Adds a folder when it holds a CMakeLists.txt, so layers can arrive one at a time.
function(vexa_subdirectory dir)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# vexa_library(<target> [FLAT] [LINKS <libs>...])
# A static library made of every .c/.cpp under this folder and its subfolders
# (only this folder with FLAT; a subfolder with its own CMakeLists.txt is a
# library of its own and left out). Every folder holding a header is on the
# include path, so files include each other by bare name.
function(vexa_library target)
  cmake_parse_arguments(ARG "FLAT" "" "LINKS" ${ARGN})
  set(root ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_FLAT)
    file(GLOB files CONFIGURE_DEPENDS ${root}/*.cpp ${root}/*.c ${root}/*.h)
  else()
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${root}/*.cpp ${root}/*.c ${root}/*.h)
  endif()
  # Leave out nested libraries.
  file(GLOB_RECURSE nested ${root}/*/CMakeLists.txt)
  foreach(n ${nested})
    get_filename_component(ndir ${n} DIRECTORY)
    list(FILTER files EXCLUDE REGEX "^${ndir}/")
  endforeach()
  set(sources ${files})
  list(FILTER sources INCLUDE REGEX "\\.(c|cpp)$")
  set(dirs ${root})
  foreach(f ${files})
    if(f MATCHES "\\.h$")
      get_filename_component(d ${f} DIRECTORY)
      list(APPEND dirs ${d})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${dirs})
    target_link_libraries(${target} PUBLIC ${ARG_LINKS} Threads::Threads)
  else()
    # Headers only so far.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${dirs})
    target_link_libraries(${target} INTERFACE ${ARG_LINKS} Threads::Threads)
  endif()
endfunction()
