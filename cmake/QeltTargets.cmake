# qelt_add_test(NAME SOURCES ... LIBS ... [QT])
# One GoogleTest executable; its cases are listed to CTest when the tests run.
# QT: uses the Qt test main (offscreen platform, platform fakes installed).
function(qelt_add_test name)
  cmake_parse_arguments(T "QT" "" "SOURCES;LIBS" ${ARGN})
  if(NOT QELT_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(T_QT)
    target_link_libraries(${name} PRIVATE ${T_LIBS} qelt_qt_test_main GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    QELT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QELT_IMAGES_DIR="${PROJECT_SOURCE_DIR}/../shared/images")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
endfunction()
