# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, made by CPack from the install rules:
#   cmake --build build/release --target package  ->  build/release/qm37_<version>_<arch>.deb
# Dependencies come from dpkg-shlibdeps (Qt, libmosquitto1 for MQTT); the
# binaries are stripped. The service and its template qm37@.service are
# installed but not enabled; the maintainer scripts in dist/linux/debian tell
# systemd of them, restart what runs after an upgrade, stop the service and
# every running qm37@ instance on removal and disable the service on purge, as
# Debian's helpers do for such a unit. dpkg's triggers update the menu, icon
# and manual page caches.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qm37)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QM37 developers")
set(CPACK_PACKAGE_CONTACT "QM37 developers <qm37@qm37.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/dist/linux/debian/postinst;${PROJECT_SOURCE_DIR}/dist/linux/debian/prerm;${PROJECT_SOURCE_DIR}/dist/linux/debian/postrm")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "differential thermostat for a networked Corvus unit
QM37 reads a Corvus sensor-and-output unit's two temperatures over HTTP and
switches the unit's fan on when sensor 1 is warmer than sensor 2 by more than
a set difference, and off otherwise. Commands go to the unit as SNMP version 1
datagrams, broadcast on the local network or sent to one address. Given an
MQTT broker, it appears on a home-automation hub (Home Assistant's MQTT
discovery) with its readings, its fan and its settings, and takes the hub's
commands.

The package holds the window program, qm37 --headless with a systemd service
for running it unattended and a template for one instance per unit
(installed, not enabled), and qm37-unit-sim, a
simulated unit for trying QM37 without hardware.

QM37 is free software under the GNU General Public License, version 3 or any
later version (GPL-3.0-or-later).")
include(CPack)
