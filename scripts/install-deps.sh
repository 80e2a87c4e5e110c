#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Quillory.
# Safe to run again: apt skips what is already there.
set -euo pipefail

packages=(
  # build and application module
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-declarative-dev qt6-websockets-dev qt6-httpserver-dev qt6-multimedia-dev
  qt6-5compat-dev qcoro-qt6-dev libargon2-dev libssl-dev
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls
  qml6-module-qtquick-templates qml6-module-qtquick-layouts qml6-module-qtquick-dialogs
  qml6-module-qt-labs-folderlistmodel qml6-module-qtquick-shapes qml6-module-qttest
  qml6-module-qt5compat-graphicaleffects libgl1-mesa-dri
  # backend service: SQLite by default, PostgreSQL for shared deployments
  libqt6sql6-sqlite libsqlite3-dev libqt6sql6-psql
  # the PostgreSQL server the backend's tests start in a temporary folder
  postgresql
  # the desktop's secret store (the backend access token)
  qtkeychain-qt6-dev
  # document engines: OOXML containers, PDF text; CJK glyphs for PDFs we write
  libquazip1-qt6-dev libpoppler-qt6-dev fonts-wqy-microhei
  # independent readers that the document tests check our files with; the full LibreOffice
  # (it converts headless too) because the application matrix also edits in Writer and Calc
  python3-docx python3-openpyxl poppler-utils
  libreoffice-writer libreoffice-impress libreoffice-calc libreoffice-gtk3
  # backend speech-to-text (embedded PocketSphinx; its command-line tool for the benchmark)
  # and spoken test phrases
  libpocketsphinx-dev pocketsphinx-en-us pocketsphinx flite sox
  # offline spelling for Proofread when no language model is reachable
  libhunspell-dev hunspell-en-us hunspell-en-gb
  # the Debian package and its checks: dependencies, lintian, the launcher and AppStream data
  dpkg-dev lintian desktop-file-utils appstream
  # Linux host: X11, accessibility, audio
  libx11-dev libxcb1-dev libxcb-shape0-dev libxcb-xtest0-dev libxcb-randr0-dev
  libxcb-keysyms1-dev libxcb-xfixes0-dev libxcb-icccm4-dev libxcb-ewmh-dev libxcb-res0-dev
  libatspi2.0-dev at-spi2-core dbus libglib2.0-bin libpulse-dev pulseaudio pulseaudio-utils
  # headless desktop for tests and screenshots
  fonts-dejavu-core
  xvfb xauth x11-utils x11-xserver-utils xdotool xclip imagemagick xcompmgr openbox trayer
  # speech and tone fixtures of the audio tests
  flite sox
  # applications the selection tests and the application matrix drive
  mousepad xterm python3-gi gir1.2-gtk-3.0 gedit gnome-text-editor emacs-gtk chromium
  # Windows host: cross-compiler and Wine for its tests
  g++-mingw-w64-x86-64-posix wine wine64
  # the Windows program: unpacking the Qt SDK, the portable zip and the installer
  zstd zip nsis
)

if [ "${QUILLORY_SKIP_APT:-0}" = 1 ]; then exit 0; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi

export DEBIAN_FRONTEND=noninteractive
# The headless-only LibreOffice packages conflict with the full ones: replace them.
for p in $(dpkg-query -W -f='${Package} ${Status}\n' 'libreoffice-*-nogui' 2>/dev/null \
             | awk '/install ok installed/ {print $1}'); do
  missing+=("$p-")
done
sudo_cmd=()
[ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -q
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
