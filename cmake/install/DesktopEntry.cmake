# Installs the .desktop entry of one program (run by cmake --install, from
# cmake/Install.cmake), written in the folder DH_DESKTOP_OUTPUT_DIR first: the
# template DH_DESKTOP_TEMPLATE with @DH_DESKTOP_EXEC@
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

# The entry is written into the build tree under a name of this install's
# destination and copied from there under its own name, then removed:
# installs of one build into other prefixes at the same time (the tests run
# several) never write the same file.
string(MD5 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(generated "${DH_DESKTOP_OUTPUT_DIR}/${DH_DESKTOP_PROGRAM}-${destination}.desktop")
configure_file("${DH_DESKTOP_TEMPLATE}" "${generated}" @ONLY)
file(INSTALL "${generated}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${DH_DESKTOP_DATADIR}/applications"
     RENAME "${DH_DESKTOP_PROGRAM}.desktop" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE "${generated}")
