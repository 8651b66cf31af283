# Debian packages, by purpose. Sourced by run.sh, test.sh and package.sh.
# qt6-base-private-dev and libxcb1-dev: the window answers the desktop during a tone by looking
# at Qt's X11 event queue (platform/StayResponsive.cpp).
# libjack-jackd2-dev: MIDI on a JACK server (midi/); the ALSA sequencer comes with libasound2-dev.
# libdbus-1-dev: RealtimeKit, for the sound device thread's real-time scheduling (sound/RealTime.cpp).
BUILD_PACKAGES=(cmake make g++ pkg-config qt6-base-dev qt6-base-private-dev libxcb1-dev libasound2-dev libjack-jackd2-dev
                libdbus-1-dev fonts-liberation)
RUN_PACKAGES=(libqt6widgets6 libasound2 libasound2-plugins alsa-utils libjack-jackd2-0 libdbus-1-3)
PACKAGE_PACKAGES=(dpkg-dev file)
# jackd2: the MIDI end-to-end test's JACK server, on its dummy driver (its question about
# real-time priority is answered with the default: install-deps.sh runs apt non-interactively);
# librtmidi-dev: its keyboard (tests/e2e/midi_send.cpp). libxcb-xtest0-dev: tests/e2e/x_probe.cpp
# clicks through XTEST to know the moment of a press.
# PipeWire's ALSA plugin (pipewire-alsa) conflicts with pulseaudio: scripts/pipewire-alsa.sh
# unpacks it for the tests instead.
# What the test trees need to be configured and built; test.sh installs TEST_PACKAGES, the
# tools the tests run, while they build.
TEST_BUILD_PACKAGES=(libgtest-dev python3 libxcb1-dev libxcb-xtest0-dev librtmidi-dev)
TEST_PACKAGES=(xvfb openbox xdotool wmctrl x11-utils xclip imagemagick pulseaudio pulseaudio-utils libasound2-plugins
               pipewire pipewire-bin wireplumber
               "${PACKAGE_PACKAGES[@]}" lintian man-db desktop-file-utils appstream librsvg2-bin
               x11-xkb-utils dbus-daemon at-spi2-core python3-pyatspi sox clang-format
               weston qt6-wayland
               jackd2)
# The latency benchmark drives the program as the end-to-end tests do, on both servers.
BENCH_PACKAGES=(sox xvfb pulseaudio pulseaudio-utils libxcb1-dev libxcb-xtest0-dev python3 openbox xdotool x11-utils
                imagemagick pipewire pipewire-bin wireplumber dbus-daemon)
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
