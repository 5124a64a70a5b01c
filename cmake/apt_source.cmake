# The package's APT source: a deb822 .sources file whose Signed-By names the keyring
# that the package installs under /usr/share/keyrings, so that apt trusts that key for
# this repository alone.

set(TALVERO_APT_KEYRING_NAME talvero-desktop-archive-keyring.gpg)
set(TALVERO_APT_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/../data/debian/talvero-desktop.sources.in)

# talvero_apt_source(<output> <repository address> <keyring file>)
# Writes the source for the repository at <address>; stops the configuration when the
# address is not an http(s) address or the keyring is missing or not a binary keyring.
function(talvero_apt_source output address keyring)
  if(NOT address MATCHES "^https?://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~/-]*)?$")
    message(FATAL_ERROR "TALVERO_APT_REPOSITORY='${address}' is not an http:// or https:// address "
                        "(for example https://apt.example.be/talvero)")
  endif()
  if(NOT keyring OR NOT EXISTS "${keyring}")
    message(FATAL_ERROR "TALVERO_APT_REPOSITORY needs TALVERO_APT_KEYRING: the repository's public key "
                        "(gpg --export KEY > keyring.gpg), not found: '${keyring}'")
  endif()
  file(READ "${keyring}" head LIMIT 10)
  if(head MATCHES "^-----BEGIN")
    message(FATAL_ERROR "TALVERO_APT_KEYRING='${keyring}' is armored; give the binary form (gpg --export KEY)")
  endif()
  # The address with one trailing slash, as apt joins it with dists/.
  string(REGEX REPLACE "/+$" "" TALVERO_APT_URI "${address}")
  string(APPEND TALVERO_APT_URI "/")
  set(TALVERO_APT_SIGNED_BY /usr/share/keyrings/${TALVERO_APT_KEYRING_NAME})
  configure_file(${TALVERO_APT_TEMPLATE} ${output} @ONLY)
endfunction()
