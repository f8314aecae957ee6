# Installs the .desktop entry of one program (run by cmake --install, from
# cmake/Install.cmake): the template DH_DESKTOP_TEMPLATE with @DH_DESKTOP_EXEC@
# set to the program's path below the prefix of this install
# (<prefix>/DH_DESKTOP_BINDIR/DH_DESKTOP_PROGRAM), quoted for an Exec line:
# within double quotes, '"', '`', '$' and '\' get a backslash; then, as in
# every string value of an entry, each '\' is written '\\'; '%' is written
# '%%' (a literal percent sign, not a field code). So a prefix with spaces or
# any of those characters still names the program.

set(path "${CMAKE_INSTALL_PREFIX}/${DH_DESKTOP_BINDIR}/${DH_DESKTOP_PROGRAM}")
if(path MATCHES "[\n\r\t]")
  message(FATAL_ERROR "The install prefix holds a line break or a tab; a .desktop entry cannot name it")
endif()
string(REPLACE "\\" "\\\\" quoted "${path}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
set(quoted "\"${quoted}\"")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" DH_DESKTOP_EXEC "${quoted}")

# The entry is written into the build tree and copied from there. Installs
# of one build that run at the same time (into other prefixes, as the tests
# do) would write that one file at once: each holds a lock of its own beside
# it from the writing to the copying. The lock goes with the process when
# the install fails in between.
file(LOCK "${DH_DESKTOP_OUTPUT}.lock" GUARD PROCESS)
configure_file("${DH_DESKTOP_TEMPLATE}" "${DH_DESKTOP_OUTPUT}" @ONLY)
file(INSTALL "${DH_DESKTOP_OUTPUT}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${DH_DESKTOP_DATADIR}/applications"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(LOCK "${DH_DESKTOP_OUTPUT}.lock" RELEASE)
