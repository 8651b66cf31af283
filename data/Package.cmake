# The Debian package: `cmake --build build --target package`, or ./package.sh.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sonbrel)
set(CPACK_PACKAGE_VENDOR "Sonbrel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "three-octave on-screen keyboard that plays tones")
set(CPACK_PACKAGE_DESCRIPTION "Sonbrel puts a keyboard of 36 keys on the screen and sounds a key's note when it is
pressed with the mouse. It also plays any frequency from 37 to 32767 Hz, improvises
random melodies and runs up and down the keys. Sound goes through ALSA's default device.")
set(CPACK_PACKAGE_CONTACT "Sonbrel developers")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Under PulseAudio, ALSA's default device reaches the sound server only through these plugins;
# on a Wayland desktop without XWayland the window needs Qt's Wayland plugin.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2-plugins, qt6-wayland")
set(CPACK_STRIP_FILES ON)
include(CPack)
