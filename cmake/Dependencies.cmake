# Third-party libraries, all from Debian packages.

# OpenCV: Debian's split core/imgproc packages ship no CMake config, so the
# headers and the two libraries are found directly.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(OPENCV_CORE_LIB opencv_core REQUIRED)
find_library(OPENCV_IMGPROC_LIB opencv_imgproc REQUIRED)
add_library(qelt_opencv INTERFACE)
target_include_directories(qelt_opencv SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
target_link_libraries(qelt_opencv INTERFACE ${OPENCV_IMGPROC_LIB} ${OPENCV_CORE_LIB})

find_package(TIFF REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
find_package(Threads REQUIRED)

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
