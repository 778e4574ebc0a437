# The environment every test runs in, pinned by CTest (see tests/support/pinned_environment.cmake.in):
# a fontconfig configuration that sees only the fonts the build installs, a fixed locale and time
# zone, no display, silent sound and a writable folder inside the build folder.
set(HOST_TEST_ENV_DIR ${PROJECT_BINARY_DIR}/test-env)
set(HOST_TEST_FONT_CACHE ${HOST_TEST_ENV_DIR}/font-cache)
file(MAKE_DIRECTORY ${HOST_TEST_ENV_DIR}/data ${HOST_TEST_FONT_CACHE})
# The font files of fonts-dejavu-core and fonts-wqy-microhei (scripts/install-deps.sh).
set(_fonts
  /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf
  /usr/share/fonts/truetype/wqy/wqy-microhei.ttc)
set(HOST_TEST_FONT_GLOBS "")
foreach(_f ${_fonts})
  string(APPEND HOST_TEST_FONT_GLOBS "      <glob>${_f}</glob>\n")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/tests/support/fonts.conf.in ${HOST_TEST_ENV_DIR}/fonts.conf @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/tests/support/pinned_environment.cmake.in
               ${HOST_TEST_ENV_DIR}/pinned_environment.cmake @ONLY)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
             ${HOST_TEST_ENV_DIR}/pinned_environment.cmake)
