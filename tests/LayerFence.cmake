# One probe of the fence below the windows, run as a test:
#   cmake -DSOURCE=<tree> -DBUILD=<build tree> -DPROBE=<target> -DHEADER=<folder/x.h> -P LayerFence.cmake
# The probe's one-line source includes HEADER and is built with the include
# path of the library it stands for. It passes only when HEADER is a header of
# the tree (a probe naming a header that was renamed or removed would pass on
# "not found" and prove nothing) and the build fails on that very header not
# found; a probe that compiles, or fails for another reason, fails.
foreach(var SOURCE BUILD PROBE HEADER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "LayerFence.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT EXISTS "${SOURCE}/${HEADER}" OR IS_DIRECTORY "${SOURCE}/${HEADER}")
  message(FATAL_ERROR "${HEADER} is not a header of the tree: the probe would pass on any tree")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BUILD}" --target "${PROBE}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "${PROBE} compiles: ${HEADER} is reachable from below the fence")
endif()
# GCC: "HEADER: No such file or directory"; clang: "'HEADER' file not found".
string(FIND "${out}" "${HEADER}: No such file" gcc)
string(FIND "${out}" "'${HEADER}' file not found" clang)
if(gcc EQUAL -1 AND clang EQUAL -1)
  message(FATAL_ERROR "${PROBE} failed, but not on ${HEADER} not found:\n${out}")
endif()
message(STATUS "${HEADER} is not found from ${PROBE}")
