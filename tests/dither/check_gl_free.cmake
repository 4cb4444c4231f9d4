# Configures tests/dither/gl_free with the host compilers, builds the GL-free targets and
# checks that OpenGL took no part: no OpenGL, EGL or GLEW package was looked up, no link
# command names one, no linked file needs one; that the static libraries a program links
# define exactly the C functions of Dither.h and Octree.h with default visibility, and the
# CPU-only libDither.so exports exactly those of Dither.h; then runs the C program.
# -DSOURCE=folder -DBINARY=folder -DGENERATOR=name -DMAKE_PROGRAM=path -DC_COMPILER=path
# -DCXX_COMPILER=path -DREADELF=path
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

run("configure" ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR}
    -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
set(targets gl_free_program dither_linked octree_linked Dither Octree)
run("build" ${CMAKE_COMMAND} --build ${BINARY} --parallel 2 --target ${targets})

set(gl_names "OpenGL|OPENGL|GLEW|EGL|libGL|GLX")
file(STRINGS ${BINARY}/CMakeCache.txt cache REGEX "^[A-Za-z_]*(${gl_names})[A-Za-z_]*[:=]")
if(cache)
  message(FATAL_ERROR "OpenGL packages were looked up:\n${cache}")
endif()

if(GENERATOR STREQUAL "Ninja")
  run("listing the build commands" ${MAKE_PROGRAM} -C ${BINARY} -t commands ${targets})
  string(REGEX MATCHALL "[^\n]*(-l(GL|EGL|GLEW|OpenGL)|lib(GL|EGL|GLEW|OpenGL)[A-Za-z_]*\\.so)[^\n]*"
         gl_commands "${output}")
  if(gl_commands)
    message(FATAL_ERROR "build commands name OpenGL libraries:\n${gl_commands}")
  endif()
endif()

foreach(file bin/gl_free_program bin/libDither.so bin/libOctree.so)
  run("reading ${file}" ${READELF} -dW ${BINARY}/${file})
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${output}")
  if(needed MATCHES "${gl_names}")
    message(FATAL_ERROR "${file} needs OpenGL libraries:\n${needed}")
  endif()
endforeach()

# The defined, global (not weak), default-visibility symbols readelf lists with ARGN.
function(exported result)
  run("reading symbols" ${READELF} -W ${ARGN})
  string(REGEX MATCHALL "[^\n]+" lines "${output}")
  set(names "")
  foreach(line ${lines})
    if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ [A-Z]+ +GLOBAL +DEFAULT +([0-9]+|ABS) ([^ ]+)$")
      list(APPEND names ${CMAKE_MATCH_2})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(${result} "${names}" PARENT_SCOPE)
endfunction()

set(dither_names CalcPitch CalcSize CreateDitherContextEx CreateDitherGLContext
                 DestroyDitherGLContext Dither DitherPixel Get24BitBits)
set(octree_names CreateOctreePaletteFromHBITMAP CreateOctreePaletteRGB565
                 CreateOctreePaletteRGB888 CreateOctreePaletteRGB8888 GetBitmapPitch)
exported(names -s ${BINARY}/lib/libdither_linked.a ${BINARY}/lib/libdither_cpu.a
         ${BINARY}/lib/libtw_bitmap.a)
if(NOT "${names}" STREQUAL "${dither_names}")
  message(FATAL_ERROR "dither_linked gives: ${names}\nexpected: ${dither_names}")
endif()
exported(names -s ${BINARY}/lib/liboctree_linked.a ${BINARY}/lib/liboctree_core.a
         ${BINARY}/lib/libtw_bitmap.a)
if(NOT "${names}" STREQUAL "${octree_names}")
  message(FATAL_ERROR "octree_linked gives: ${names}\nexpected: ${octree_names}")
endif()
exported(names --dyn-syms ${BINARY}/bin/libDither.so)
if(NOT "${names}" STREQUAL "${dither_names}")
  message(FATAL_ERROR "the CPU-only libDither.so exports: ${names}\nexpected: ${dither_names}")
endif()

run("gl_free_program" ${BINARY}/bin/gl_free_program)
message(STATUS "${output}")
