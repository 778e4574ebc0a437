# Imported targets for the Debian packages the host links against.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)

# LuaJIT provides the Lua 5.1 API. /usr/include/lua5.1 stays off the include
# path so that every lua.h comes from LuaJIT.
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
add_library(host::lua ALIAS PkgConfig::LUAJIT)

find_library(TOLUA_LIBRARY NAMES tolua++5.1 PATHS /usr/lib /usr/lib/x86_64-linux-gnu REQUIRED)
add_library(host_tolua INTERFACE)
target_link_libraries(host_tolua INTERFACE ${TOLUA_LIBRARY} PkgConfig::LUAJIT)
add_library(host::tolua ALIAS host_tolua)

find_library(CJSON_LIBRARY NAMES liblua5.1-cjson.a REQUIRED)
find_library(LUASOCKET_LIBRARY NAMES liblua5.1-socket.a REQUIRED)
find_library(LUAMIME_LIBRARY NAMES liblua5.1-mime.a REQUIRED)

find_package(Protobuf REQUIRED)
find_package(GTest)
find_package(benchmark)

# WebSocket client (Debian's libwebsockets, TLS through OpenSSL).
pkg_check_modules(LWS REQUIRED IMPORTED_TARGET libwebsockets)
find_package(OpenSSL REQUIRED)
# The engine's image codecs, plists and zip archives.
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4>=4.5) # its open options bound allocations and errors per file
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
# CBOR (libcbor): the binary form of the engine's own data documents.
pkg_check_modules(CBOR REQUIRED IMPORTED_TARGET libcbor)
pkg_check_modules(TINYOBJLOADER REQUIRED IMPORTED_TARGET tinyobjloader) # Wavefront models of the 3d objects
pkg_check_modules(TINYGLTF REQUIRED IMPORTED_TARGET tinygltf) # glTF 2.0 models of the 3d objects
# minizip's pkg-config file puts /usr/include/minizip (its crypt.h, zip.h) on the include
# path, where they would shadow the system's; sources include <minizip/unzip.h> instead.
find_library(MINIZIP_LIBRARY NAMES minizip REQUIRED)
add_library(host_minizip INTERFACE)
target_link_libraries(host_minizip INTERFACE ${MINIZIP_LIBRARY} ZLIB::ZLIB)
add_library(host::minizip ALIAS host_minizip)

# OpenGL through GLX (Mesa) with GLEW loading the entry points; GLFW opens the window;
# headless, EGL (libegl-mesa0, surfaceless platform) gives the offscreen context.
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX EGL)
find_package(GLEW REQUIRED)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
# Xlib: the window test reads the virtual screen back; the host reads the clipboard.
# XTest: the window tests press keys and buttons as a user would.
# Xss (libxss-dev): the screen saver extension, held off while a script keeps the screen on.
find_package(X11 REQUIRED)
if(NOT TARGET X11::Xss)
  message(FATAL_ERROR "The X screen saver extension library (libxss-dev) is missing")
endif()
# Dear ImGui (static, with its GL renderers) draws the window's menu bar, edit windows and dialogs.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
# chipmunk 7 (libchipmunk-dev) for the engine's 2d physics; it ships no pkg-config file.
find_path(CHIPMUNK_INCLUDE_DIR chipmunk/chipmunk.h REQUIRED)
find_library(CHIPMUNK_LIBRARY NAMES chipmunk REQUIRED)
add_library(host_chipmunk INTERFACE)
target_include_directories(host_chipmunk INTERFACE ${CHIPMUNK_INCLUDE_DIR})
target_link_libraries(host_chipmunk INTERFACE ${CHIPMUNK_LIBRARY} m)
add_library(host::chipmunk ALIAS host_chipmunk)
# Bullet (libbullet-dev) for the engine's 3d physics.
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
# Recast/Detour (librecast-dev; no pkg-config file) for the navigation meshes. The engine
# needs Detour only; Recast builds meshes (the tests' tile-cache writer).
find_path(DETOUR_INCLUDE_DIR recastnavigation/DetourNavMesh.h REQUIRED)
find_library(DETOUR_LIBRARY NAMES Detour REQUIRED)
find_library(DETOUR_CROWD_LIBRARY NAMES DetourCrowd REQUIRED)
find_library(DETOUR_TILECACHE_LIBRARY NAMES DetourTileCache REQUIRED)
find_library(RECAST_LIBRARY NAMES Recast REQUIRED)
add_library(host_detour INTERFACE)
target_include_directories(host_detour INTERFACE ${DETOUR_INCLUDE_DIR})
target_link_libraries(host_detour INTERFACE ${DETOUR_CROWD_LIBRARY} ${DETOUR_TILECACHE_LIBRARY} ${DETOUR_LIBRARY})
add_library(host::detour ALIAS host_detour)
add_library(host_recast INTERFACE)
target_link_libraries(host_recast INTERFACE ${RECAST_LIBRARY} host_detour)
add_library(host::recast ALIAS host_recast)
# Sound: OpenAL Soft for output, libvorbisfile and libmpg123 for decoding.
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg) # tests write Ogg files
# Label text is measured and drawn with FreeType; system fonts are found with fontconfig and
# fall back to DejaVu Sans (fonts-dejavu-core), CJK characters to WenQuanYi Micro Hei
# (fonts-wqy-microhei), glyph by glyph.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
