# Sourced by run.sh and test.sh: installs the Debian packages that are
# missing, and only those.
qelt_ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "==> Debian packages: all present"
    return 0
  fi
  echo "==> Installing missing Debian packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "error: not root and no sudo; install these packages: ${missing[*]}" >&2
      return 1
    fi
  fi
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}

# What building the program needs. qeltop links OpenCV and the image-format
# libraries from their archives: libtiff's dependencies come from its
# pkg-config file (pkgconf), OpenCV core's LAPACK and BLAS from their -dev
# packages with the Fortran run-time of the compiler (gfortran).
# The windows' text is drawn in DejaVu Sans, the font fontconfig gives for
# sans-serif; the layout tests measure every control's text in it.
QELT_BUILD_PACKAGES=(cmake ninja-build ccache g++ qt6-base-dev libgl-dev libopencv-core-dev
  libopencv-imgproc-dev libtiff-dev libjpeg-dev libgif-dev libgtest-dev libbenchmark-dev
  pkgconf liblapack-dev libblas-dev gfortran fontconfig fonts-dejavu-core)

# What the tests under a real X server need (tests/xserver/): the virtual X
# server, XTest's library for their real keys and clicks, and a small window
# manager to run them under as well.
QELT_XSERVER_TEST_PACKAGES=(xvfb libxtst-dev openbox)

# The sanitizer and fuzz builds are made with clang, whose sanitizer run-times
# come in a package of their own.
QELT_CLANG_PACKAGES=(clang libclang-rt-14-dev)
