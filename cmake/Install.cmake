# cmake --install: where a Debian user expects each file.
#   <prefix>/lib/dockhost/      dockhost, flashtool and what dockhost reads beside
#                               itself: NorvaleGasSetup.ini, the folders DockFlash
#                               (dock firmware files) and Sounds
#   <prefix>/bin/               links to both programs
#   <prefix>/share/applications a .desktop entry for each program
#   <prefix>/share/dockhost/    the site set-up script with db/schema.sql,
#                               db/docksetup.sql and db/example-templates.sql
#   /etc/udev/rules.d           the USB access rule of the docks (below another
#                               prefix than /usr/local: <prefix>/lib/udev/rules.d)
# The programs look for their files beside the program file, so they live in
# a folder of their own; the links in bin/ put them on the PATH.
include(GNUInstallDirs)

set(DH_INSTALL_PROGRAM_DIR "lib/dockhost" CACHE STRING
    "Folder (below the prefix) of the programs and the files they read beside them")
# "vvvv:pppp" ids of the site's USB docks, separated by ";" (the programs'
# settings have no built-in ids: without any the rule file holds no rule).
set(DH_DOCK_USB_IDS "" CACHE STRING "vendor:product ids of the USB docks for the udev rule, separated by ;")
# udev reads /usr/lib/udev/rules.d (packages) and /etc/udev/rules.d (the
# machine's own), never /usr/local. Empty: decided when installing, by the
# prefix then: /etc/udev/rules.d below /usr/local, else <prefix>/lib/udev/rules.d.
set(DH_UDEV_RULES_DIR "" CACHE STRING "Folder of the udev rule file of the USB docks (empty: by the install prefix)")

# Every folder the install makes (the prefix's own included) is rwxr-xr-x
# whatever the installing user's umask, and every file gets the mode named
# here or CMake's own (rw-r--r--, programs rwxr-xr-x): a umask of 000 must
# not leave the programs' folder writable by every user.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS dockhost flashtool RUNTIME DESTINATION ${DH_INSTALL_PROGRAM_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/NorvaleGasSetup.ini DESTINATION ${DH_INSTALL_PROGRAM_DIR})
install(DIRECTORY DESTINATION ${DH_INSTALL_PROGRAM_DIR}/DockFlash)
install(DIRECTORY DESTINATION ${DH_INSTALL_PROGRAM_DIR}/Sounds)

# bin/dockhost -> ../lib/dockhost/dockhost (relative, so that a staged
# install keeps working where it is copied to).
file(RELATIVE_PATH dh_bin_to_programs "/p/${CMAKE_INSTALL_BINDIR}" "/p/${DH_INSTALL_PROGRAM_DIR}")
install(DIRECTORY DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(program dockhost flashtool)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
    message(STATUS \"Installing: \${link} -> ${dh_bin_to_programs}/${program}\")
    file(CREATE_LINK \"${dh_bin_to_programs}/${program}\" \"\${link}\" SYMBOLIC)
  ")
endforeach()

# The entries name the programs by their full path under the prefix of the
# install (which --prefix may change when installing), quoted for the
# entry's Exec line (cmake/install/DesktopEntry.cmake). The install runs
# them from a script of their own in the build tree, which the tests also
# run by itself.
set(dh_desktop_entries "")
foreach(program dockhost flashtool)
  string(APPEND dh_desktop_entries "
set(DH_DESKTOP_PROGRAM \"${program}\")
set(DH_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/cmake/install/${program}.desktop.in\")
set(DH_DESKTOP_OUTPUT_DIR \"${PROJECT_BINARY_DIR}/install\")
set(DH_DESKTOP_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(DH_DESKTOP_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/install/DesktopEntry.cmake\")
")
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/install/DesktopEntries.cmake
     "# Installs the .desktop entries (made by cmake/Install.cmake).\n${dh_desktop_entries}")
install(SCRIPT ${PROJECT_BINARY_DIR}/install/DesktopEntries.cmake)

set(DH_UDEV_LINES "")
foreach(id IN LISTS DH_DOCK_USB_IDS)
  string(STRIP "${id}" id)
  string(TOLOWER "${id}" id)
  if(NOT id MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]:[0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
    message(FATAL_ERROR "DH_DOCK_USB_IDS: \"${id}\" is not vvvv:pppp (four hexadecimal digits each)")
  endif()
  string(REPLACE ":" ";" parts "${id}")
  list(GET parts 0 vendor)
  list(GET parts 1 product)
  string(APPEND DH_UDEV_LINES
         "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"${vendor}\", ATTR{idProduct}==\"${product}\", "
         "MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"\n")
endforeach()
if(DH_UDEV_LINES STREQUAL "")
  set(DH_UDEV_LINES "# No dock ids were configured (cmake -DDH_DOCK_USB_IDS=\"vvvv:pppp;...\"), so no rule.\n# A rule for a dock with vendor id 1234 and product id 5678 reads:\n# SUBSYSTEM==\"usb\", ATTR{idVendor}==\"1234\", ATTR{idProduct}==\"5678\", MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"\n")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/install/docks.rules.in ${PROJECT_BINARY_DIR}/install/70-dockhost-docks.rules
               @ONLY)
if(DH_UDEV_RULES_DIR)
  install(FILES ${PROJECT_BINARY_DIR}/install/70-dockhost-docks.rules DESTINATION ${DH_UDEV_RULES_DIR})
else()
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr/local\")
      set(rules_dir \"/etc/udev/rules.d\")
    else()
      set(rules_dir \"\${CMAKE_INSTALL_PREFIX}/lib/udev/rules.d\")
    endif()
    file(INSTALL \"${PROJECT_BINARY_DIR}/install/70-dockhost-docks.rules\" DESTINATION \"\${rules_dir}\"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  ")
endif()

install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/site-setup.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/dockhost)
install(FILES ${PROJECT_SOURCE_DIR}/db/schema.sql ${PROJECT_SOURCE_DIR}/db/docksetup.sql
              ${PROJECT_SOURCE_DIR}/db/example-templates.sql
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dockhost/db)
