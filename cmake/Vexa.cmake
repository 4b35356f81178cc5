# Shared build settings and the small functions every folder uses.

add_compile_options(-Wall -Wextra)

# Reuse objects across build folders and work trees when ccache is there.
find_program(VEXA_CCACHE ccache)
if(VEXA_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${VEXA_CCACHE})
  # ccache caches sources that take a precompiled header only when told that
  # the header's macros and __TIME__ may be left out of its hash.
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros ${VEXA_CCACHE})
endif()

if(VEXA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Line tables are all that the sanitizers' stack traces need; the full
  # debug information of every type and local in a Debug build makes the
  # objects and the links markedly slower.
  add_compile_options($<$<CONFIG:Debug>:-g1>)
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
    # The Qt-based libraries take the Qt headers precompiled; the others
    # include little that is costly.
    if(ARG_LINKS MATCHES "(^|;)Qt6::")
      vexa_precompile(${target} Qt)
    endif()
  else()
    # Headers only so far.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${dirs})
    target_link_libraries(${target} INTERFACE ${ARG_LINKS} Threads::Threads)
  endif()
endfunction()

# Precompiled headers. Most of a clean build's time goes into parsing the Qt,
# GoogleTest and standard headers again for every source, so the Qt-based
# libraries, the tools and the test programs each take one of three
# precompiled headers (cmake/pch/): Qt for the Qt code, QtGTest for the test
# programs on Qt, GTest for the others. Each is built once, by a target of its
# own, and shared (REUSE_FROM): GCC takes it only where the compile flags and
# the macros it reads match, and says so otherwise (-Winvalid-pch, which CMake
# adds). A header missing from a source can hide behind a precompiled one;
# VEXA_PCH=OFF builds without them.
option(VEXA_PCH "Precompile the common standard, Qt and GoogleTest headers" ON)

# vexa_precompile(<target> Qt|QtGTest|GTest)
function(vexa_precompile target kind)
  if(NOT VEXA_PCH OR VEXA_FUZZ)
    return()
  endif()
  set(owner vexa_pch_${kind})
  if(NOT TARGET ${owner})
    # GCC takes a precompiled header only where every macro defined when it
    # was made is defined alike, so the owner has the Qt modules' headers and
    # flags but not their QT_*_LIB, which differ between the users.
    if(kind STREQUAL "Qt")
      set(qt Core Gui Widgets Network)
    elseif(kind STREQUAL "QtGTest")
      find_package(Qt6 REQUIRED COMPONENTS Test)
      set(qt Core Gui Widgets Network Test)
    elseif(NOT kind STREQUAL "GTest")
      message(FATAL_ERROR "vexa_precompile: no precompiled header ${kind}")
    endif()
    set(stub ${CMAKE_BINARY_DIR}/pch/${kind}.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// The owner of the ${kind} precompiled header.\n")
    endif()
    add_library(${owner} OBJECT ${stub})
    set_target_properties(${owner} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    # -pthread defines _REENTRANT, which some libraries' pkg-config flags
    # bring and others do not; every user of the header takes it alike.
    target_compile_options(${owner} PRIVATE -pthread)
    if(kind MATCHES "GTest")
      target_link_libraries(${owner} PRIVATE GTest::gtest)
    endif()
    if(qt)
      foreach(module Platform ${qt})
        target_include_directories(${owner} SYSTEM PRIVATE
          $<TARGET_PROPERTY:Qt6::${module},INTERFACE_INCLUDE_DIRECTORIES>)
      endforeach()
      target_compile_options(${owner} PRIVATE $<TARGET_PROPERTY:Qt6::Core,INTERFACE_COMPILE_OPTIONS>)
      # Qt defines this for every user outside a Debug build.
      target_compile_definitions(${owner} PRIVATE $<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG>)
      if(kind STREQUAL "QtGTest")
        # QSignalSpy reads these; the test programs all live in tests/.
        target_compile_definitions(${owner} PRIVATE "QT_TESTCASE_BUILDDIR=\"${CMAKE_CURRENT_BINARY_DIR}\""
          "QT_TESTCASE_SOURCEDIR=\"${CMAKE_CURRENT_SOURCE_DIR}\"")
      endif()
    endif()
    target_precompile_headers(${owner} PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/cmake/pch/${kind}.h>")
  endif()
  target_compile_options(${target} PRIVATE -pthread)
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()
