# The Debian package: `cmake --build build --target package`, or ./package.sh.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sonbrel)
set(CPACK_PACKAGE_VENDOR "Sonbrel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "three-octave on-screen keyboard that plays tones")
# Debian wants description lines within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "Sonbrel puts a keyboard of 36 keys on the screen and sounds a key's note
when it is pressed with the mouse, from the computer keyboard or from a MIDI
keyboard. It also plays any frequency from 37 to 32767 Hz, improvises random
melodies, runs up and down the keys and records what is played to a WAV
file. Sound goes through ALSA's default device.")
# SONBREL_MAINTAINER: data/CMakeLists.txt.
set(CPACK_PACKAGE_CONTACT "${SONBREL_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The libraries the program links (Qt, ALSA, JACK's client library, and libdbus once the sound
# device asks RealtimeKit for real-time scheduling) become its Depends from their own packages'
# symbol files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Under PulseAudio, ALSA's default device reaches the sound server only through these plugins;
# on a Wayland desktop without XWayland the window needs Qt's Wayland plugin.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2-plugins, qt6-wayland")
set(CPACK_STRIP_FILES ON)
# Not the builder's umask: a folder the package makes on the system must be readable by all.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageFolders.cmake)
include(CPack)
