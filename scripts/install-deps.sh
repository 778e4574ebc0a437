#!/usr/bin/env bash
# Installs, idempotently, every Debian package the build and the tests need.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache mold python3 pkg-config
  libluajit-5.1-dev luajit libtolua++5.1-dev
  zlib1g-dev rapidjson-dev lua-cjson-dev lua-socket-dev
  libcurl4-openssl-dev libglew-dev libwebsockets-dev libssl-dev
  libglfw3-dev libgl1-mesa-dri xvfb xauth libx11-dev libxss-dev xclip libimgui-dev libxtst-dev libegl-dev libegl-mesa0
  libprotobuf-dev protobuf-compiler
  libmp3lame-dev libmp3lame0 libasound2-dev
  libchipmunk-dev
  libopenal-dev libvorbis-dev libvorbisfile3 libmpg123-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libpng-dev libjpeg62-turbo-dev libwebp-dev libtiff-dev libtinyxml2-dev libminizip-dev libcbor-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-wqy-microhei
  libtinyobjloader-dev libtinygltf-dev
  libbullet-dev
  librecast-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
