# cmake -DOUT=<file> -DADDRESS=<address> -DKEYRING=<file> -P generate.cmake
# Writes the package's APT source as the build does (cmake/apt_source.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/apt_source.cmake)
talvero_apt_source("${OUT}" "${ADDRESS}" "${KEYRING}")
