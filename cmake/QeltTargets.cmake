# qelt_test_code_options(TARGET)
# A test program's own code is light (fixtures, reference values, checks) and
# is compiled with little optimisation, which builds it in about two thirds of
# the time; the libraries it tests keep the build's own optimisation.
# Under the sanitizers it keeps AddressSanitizer but not the checks for
# undefined behaviour, which double its build time; the libraries it tests
# keep both.
function(qelt_test_code_options target)
  target_compile_options(${target} PRIVATE -O1)
  if(QELT_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined,float-cast-overflow)
  endif()
endfunction()

# qelt_add_test(NAME SOURCES ... LIBS ... [QT])
# One GoogleTest executable; its cases are listed to CTest when the tests run.
# QT: uses the Qt test main (offscreen platform, platform fakes installed).
function(qelt_add_test name)
  cmake_parse_arguments(T "QT;OWN_RUN" "" "SOURCES;LIBS" ${ARGN})
  if(NOT QELT_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  qelt_test_code_options(${name})
  if(T_QT)
    target_link_libraries(${name} PRIVATE ${T_LIBS} qelt_qt_test_main GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    QELT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QELT_IMAGES_DIR="${PROJECT_SOURCE_DIR}/samples")
  # A test that runs past its time limit has hung. The sanitizer build runs
  # the heaviest tests 10 to 20 times slower (2-3 minutes on a quiet machine),
  # and on a loaded machine some of them took longer than the normal limit.
  if(QELT_SANITIZE)
    set(limit 1800)
  else()
    set(limit 600)
  endif()
  # OWN_RUN: the caller adds the program's runs itself (add_test).
  if(NOT T_OWN_RUN)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${limit})
  endif()
endfunction()

# qelt_layer_root(TARGET ENTRY...)
# The target and everything that links it include the ENTRYs' headers as
# "FOLDER/x.h" through a folder of the build tree that holds links to them and
# nothing else. An ENTRY is a FOLDER (all its headers) or FOLDER/HEADER (that
# header alone: the folder is then a real one holding a link to each such
# header). A window layer thus sees its own headers and those of the layers it
# links; an include of a layer above it, or of a header not given, is not
# found.
function(qelt_layer_root target)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  file(MAKE_DIRECTORY ${root})
  # The top folders named, and for each the headers given alone ("" for the
  # whole folder).
  set(tops)
  foreach(entry ${ARGN})
    string(REGEX MATCH "^[^/]+" top ${entry})
    list(APPEND tops ${top})
    if(entry STREQUAL top)
      set(whole_${top} TRUE)
    else()
      list(APPEND headers_${top} ${entry})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES tops)
  # An entry dropped from the list leaves nothing behind in an older build
  # tree (a link is removed as a link, never followed).
  file(GLOB linked RELATIVE ${root} ${root}/*)
  foreach(entry ${linked})
    if(IS_SYMLINK ${root}/${entry})
      if(NOT entry IN_LIST tops OR NOT whole_${entry})
        file(REMOVE ${root}/${entry})
      endif()
    elseif(NOT entry IN_LIST tops OR whole_${entry})
      file(REMOVE_RECURSE ${root}/${entry})
    endif()
  endforeach()
  foreach(top ${tops})
    if(whole_${top})
      if(NOT IS_SYMLINK ${root}/${top})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${top} ${root}/${top} SYMBOLIC)
      endif()
      continue()
    endif()
    file(MAKE_DIRECTORY ${root}/${top})
    file(GLOB held RELATIVE ${root} ${root}/${top}/*)
    foreach(entry ${held})
      if(NOT entry IN_LIST headers_${top})
        file(REMOVE ${root}/${entry})
      endif()
    endforeach()
    foreach(header ${headers_${top}})
      if(NOT IS_SYMLINK ${root}/${header})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${root}/${header} SYMBOLIC)
      endif()
    endforeach()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# qelt_link_below(NAME LIBRARY FOLDER...)
# The libraries below the window layers (server, bridge, device contexts)
# publish their own headers and those of everything they link publicly (the
# bridge the server's, say). NAME links LIBRARY without that path and gives the
# FOLDERs instead, so that a window layer linking NAME sees only the FOLDERs
# of the stack below it (the bridge's, not the server's).
function(qelt_link_below name library)
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE $<LINK_ONLY:${library}>)
  qelt_layer_root(${name} ${ARGN})
endfunction()

# qelt_window_library(FOLDER [LINKS ...] [EXCLUDE regex] [OWN_PCH])
# A library of one window folder (subfolders included): its layer root, moc,
# resources, and the Qt precompiled header (made once, by the platform layer,
# and reused by the others).
function(qelt_window_library folder)
  cmake_parse_arguments(L "OWN_PCH" "EXCLUDE" "LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.h
    ${PROJECT_SOURCE_DIR}/${folder}/*.qrc)
  if(L_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${L_EXCLUDE}")
  endif()
  add_library(${folder} STATIC ${sources})
  qelt_layer_root(${folder} ${folder})
  target_link_libraries(${folder} PUBLIC ${L_LINKS})
  set_target_properties(${folder} PROPERTIES AUTOMOC ON AUTORCC ON)
  if(L_OWN_PCH)
    target_precompile_headers(${folder} PRIVATE <QtWidgets> <QtGui> <QtCore>)
  else()
    target_precompile_headers(${folder} REUSE_FROM platform)
  endif()
endfunction()
