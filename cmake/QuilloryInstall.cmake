# Where `cmake --install` and the Debian package (packaging/) put the programs.
#
# The host, its application module (data/libapp.so, which the host loads from beside itself),
# the backend and its PDF helper (which the backend runs from beside itself) share one private
# folder, <prefix>/lib/quillory; packaging/ adds the commands in <prefix>/bin as links to it.
# quillory-secure goes straight to <prefix>/bin.
include_guard(GLOBAL)
include(GNUInstallDirs)
set(QUILLORY_INSTALL_PRIVATE_DIR lib/quillory CACHE STRING
  "Folder under the install prefix for the programs and the application module")
