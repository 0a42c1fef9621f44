# Third-party libraries, all from Debian packages.

# OpenCV: Debian's split core/imgproc packages ship no CMake config, so the
# headers and the two libraries are found directly.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(OPENCV_CORE_LIB opencv_core REQUIRED)
find_library(OPENCV_IMGPROC_LIB opencv_imgproc REQUIRED)
add_library(qelt_opencv INTERFACE)
target_include_directories(qelt_opencv SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})

find_package(TIFF REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
find_package(Threads REQUIRED)

# The image-format libraries, as one target.
add_library(qelt_image_formats INTERFACE)
target_include_directories(qelt_image_formats SYSTEM INTERFACE
  ${TIFF_INCLUDE_DIRS} ${JPEG_INCLUDE_DIRS} ${GIF_INCLUDE_DIRS})

# qelt_link_archives(TARGET)
# A program started once for each operation it runs (qeltop) spends a good
# part of its memory and start-up time on the shared libraries it loads: their
# code and tables paged in and relocated at every start, and the libraries
# OpenCV's core pulls in that the program never calls (GL, X11 and theirs).
# TARGET links OpenCV and the image-format libraries from the static archives
# their -dev packages ship instead, keeps only the parts it uses
# (--gc-sections) and loads only the shared libraries it calls (--as-needed).
# The archives' own dependencies: libtiff's from its pkg-config file; OpenCV
# core's are zlib, LAPACK and BLAS (their archives need the compiler's Fortran
# run-time) and TBB, which has no archive and stays shared. Everything else links the shared
# libraries (a static link takes longer), and so does TARGET where an archive
# is missing or the archives do not link (tried once when configuring).
set(QELT_LINK_ARCHIVES OFF)
if(NOT QELT_SANITIZE AND NOT QELT_FUZZ)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(QELT_TIFF_PC QUIET libtiff-4)
  endif()
  set(names opencv_imgproc opencv_core ${QELT_TIFF_PC_STATIC_LIBRARIES} gif z)
  list(REMOVE_ITEM names m pthread dl rt c)
  list(REMOVE_DUPLICATES names)
  set(archives)
  set(missing)
  if(NOT QELT_TIFF_PC_FOUND)
    list(APPEND missing "the pkg-config file of libtiff-4")
  endif()
  foreach(name ${names} lapack blas)
    find_library(QELT_ARCHIVE_${name} NAMES lib${name}.a)
    if(QELT_ARCHIVE_${name})
      list(APPEND archives ${QELT_ARCHIVE_${name}})
    else()
      list(APPEND missing lib${name}.a)
    endif()
  endforeach()
  # LAPACK and BLAS from their archives too where they and their Fortran
  # run-time (the compiler's) are there; else from the shared libraries
  # OpenCV's own package brings.
  set(fortran)
  foreach(name gfortran quadmath)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${name}.a
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
      list(APPEND fortran ${path})
    endif()
  endforeach()
  list(LENGTH fortran nfortran)
  if(QELT_ARCHIVE_lapack AND QELT_ARCHIVE_blas AND nfortran EQUAL 2)
    list(APPEND archives ${fortran})
  else()
    list(REMOVE_ITEM missing liblapack.a libblas.a)
    list(REMOVE_ITEM archives ${QELT_ARCHIVE_lapack} ${QELT_ARCHIVE_blas})
    foreach(name lapack blas)
      find_library(QELT_SHARED_${name} NAMES ${name} lib${name}.so.3)
      if(QELT_SHARED_${name})
        list(APPEND archives ${QELT_SHARED_${name}})
      else()
        list(APPEND missing lib${name})
      endif()
    endforeach()
  endif()
  find_library(QELT_TBB_LIB tbb)
  if(NOT QELT_TBB_LIB)
    list(APPEND missing libtbb)
  endif()
  if(missing)
    message(STATUS "qeltop links the shared libraries (missing: ${missing})")
  else()
    # Tried again only when the archives change.
    if(NOT "${archives}" STREQUAL "${QELT_ARCHIVES_TRIED}")
      unset(QELT_ARCHIVES_LINK CACHE)
      try_compile(QELT_ARCHIVES_LINK ${CMAKE_BINARY_DIR}/archive_link_check
        SOURCES ${PROJECT_SOURCE_DIR}/cmake/archive_link_check.cpp
                ${PROJECT_SOURCE_DIR}/cmake/no_opengl.cpp
        CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${OPENCV_INCLUDE_DIR}"
        LINK_OPTIONS LINKER:--gc-sections LINKER:--as-needed
        LINK_LIBRARIES ${archives} ${QELT_TBB_LIB} Threads::Threads
        OUTPUT_VARIABLE out)
      set(QELT_ARCHIVES_TRIED "${archives}" CACHE INTERNAL "")
      if(NOT QELT_ARCHIVES_LINK)
        message(STATUS "qeltop links the shared libraries (the archives do not link):\n${out}")
      endif()
    endif()
    set(QELT_LINK_ARCHIVES ${QELT_ARCHIVES_LINK})
  endif()
endif()

# Either OpenCV's and the format libraries' shared libraries or, for a target
# whose QELT_LINK_ARCHIVES property is set, all the archives in one list
# (their order is the order the static link needs).
set(by_archives "$<BOOL:$<TARGET_PROPERTY:QELT_LINK_ARCHIVES>>")
if(QELT_LINK_ARCHIVES)
  add_library(qelt_archives INTERFACE)
  target_link_libraries(qelt_archives INTERFACE ${archives} ${QELT_TBB_LIB} Threads::Threads)
  set(archive_items "$<${by_archives}:qelt_archives>")
else()
  set(by_archives 0)
  set(archive_items "")
endif()
target_link_libraries(qelt_opencv INTERFACE
  "$<$<NOT:${by_archives}>:${OPENCV_IMGPROC_LIB};${OPENCV_CORE_LIB}>" ${archive_items})
target_link_libraries(qelt_image_formats INTERFACE
  "$<$<NOT:${by_archives}>:TIFF::TIFF;JPEG::JPEG;GIF::GIF>" ${archive_items})

# The program's own pointers (vtables, tables of functions) are relocated at
# every start; packed, their relocations take a few kilobytes instead of some
# hundreds read at start (the program stays position-independent).
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" QELT_PACKED_RELOCS)

function(qelt_link_archives target)
  if(NOT QELT_LINK_ARCHIVES)
    return()
  endif()
  set_target_properties(${target} PROPERTIES QELT_LINK_ARCHIVES ON)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/no_opengl.cpp)
  target_link_options(${target} PRIVATE LINKER:--gc-sections LINKER:--as-needed)
  if(QELT_PACKED_RELOCS)
    target_link_options(${target} PRIVATE LINKER:-z,pack-relative-relocs)
  endif()
endfunction()

# Qt Gui is needed by the server's display methods, Widgets by the program.
if(QELT_BUILD_UI)
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport)
elseif(NOT QELT_FUZZ)
  find_package(Qt6 REQUIRED COMPONENTS Core Gui)
endif()
if(QELT_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QELT_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
