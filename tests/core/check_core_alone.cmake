# Checks that a program built on the core links neither Qt nor the dynamic loader, nor
# OpenGL: none of their symbols is left for a shared library to supply.
# -DNM=path -DPROGRAM=path
execute_process(COMMAND ${NM} -u -D --demangle ${PROGRAM} RESULT_VARIABLE status
                OUTPUT_VARIABLE undefined ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed: ${error}")
endif()
string(REGEX MATCHALL "[^\n]*(dlopen|dlsym|QString|QImage|Qt|glew|egl|EGL|glGet)[^\n]*" found
       "${undefined}")
if(found)
  list(JOIN found "\n" lines)
  message(FATAL_ERROR "${PROGRAM} needs what the core must not use:\n${lines}")
endif()
