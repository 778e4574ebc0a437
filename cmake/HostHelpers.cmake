# Small helpers shared by the folders' CMakeLists.

# host_library(name DIR dir [DEPS ...]): a static library of every .cpp/.c directly
# in `dir` (new files are picked up at the next configure).
function(host_library name)
  cmake_parse_arguments(A "" "DIR" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp ${A_DIR}/*.c)
  if(NOT _srcs)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  else()
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

# host_gtest(name SOURCES ... DEPS ... [LABELS ...]): one GoogleTest executable, run by CTest
# as one test (its cases in one process: starting a sanitized process per case cost more
# than the cases themselves). `ctest -R <name> --output-on-failure` shows the failing case;
# the executable takes --gtest_filter to run one case.
function(host_gtest name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT TARGET host_test_main)
    add_library(host_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/EngineTestMain.cpp)
    target_link_libraries(host_test_main PUBLIC engine_scene GTest::gtest)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} host_test_main GTest::gtest Threads::Threads)
  target_compile_definitions(${name} PRIVATE HOST_SOURCE_DIR="${PROJECT_SOURCE_DIR}" HOST_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  # Sound is mixed silently in every test, so OpenAL Soft starts no output backend (a
  # sound server's client thread among them) whatever the machine has.
  set(_props TIMEOUT 600 ENVIRONMENT HOST_AUDIO_SILENT=1)
  if(A_LABELS)
    list(APPEND _props LABELS "${A_LABELS}")
  endif()
  # Put first, so a suppressions file named in the caller's TSAN_OPTIONS still wins.
  if("threads" IN_LIST A_LABELS)
    list(APPEND _props ENVIRONMENT_MODIFICATION
         "TSAN_OPTIONS=path_list_prepend:suppressions='${PROJECT_SOURCE_DIR}/tests/tsan.supp'")
  endif()
  set_tests_properties(${name} PROPERTIES ${_props})
  # Tests labelled "threads" also run under ThreadSanitizer; ./test.sh builds only them there.
  if("threads" IN_LIST A_LABELS)
    if(NOT TARGET threads_tests)
      add_custom_target(threads_tests)
    endif()
    add_dependencies(threads_tests ${name})
  endif()
endfunction()

# host_lua_test(topic [LABELS ...]): runs tests/lua/<topic> through the real
# executable, with silent sound; the fixture's main.lua exits non-zero on failure.
# The record-only view unless OFFSCREEN 1 asks for the offscreen GL context.
# FOLDER first|last names the folder as a user would, without "-workdir" and relative
# to tests/lua (where the test runs), before or after ARGS; NAME gives the test another
# name than the topic's.
function(host_lua_test topic)
  cmake_parse_arguments(A "" "OFFSCREEN;FOLDER;NAME" "LABELS;ARGS" ${ARGN})
  if(NOT A_OFFSCREEN)
    set(A_OFFSCREEN 0)
  endif()
  if(NOT A_NAME)
    set(A_NAME ${topic})
  endif()
  set(_where "")
  if(A_FOLDER STREQUAL "first")
    set(_args ${topic} ${A_ARGS})
    set(_where WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/lua)
  elseif(A_FOLDER STREQUAL "last")
    set(_args ${A_ARGS} ${topic})
    set(_where WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/lua)
  else()
    set(_args -workdir ${PROJECT_SOURCE_DIR}/tests/lua/${topic} ${A_ARGS})
  endif()
  add_test(NAME lua.${A_NAME} COMMAND $<TARGET_FILE:simulator> ${_args} ${_where})
  set_tests_properties(lua.${A_NAME} PROPERTIES LABELS "lua;${A_LABELS}" TIMEOUT 60
    ENVIRONMENT "HOST_TEST_BINARY_DIR=${PROJECT_BINARY_DIR};HOST_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR};ASAN_OPTIONS=detect_leaks=0;DISPLAY=;WAYLAND_DISPLAY=;HOST_AUDIO_SILENT=1;HOST_OFFSCREEN_GL=${A_OFFSCREEN}")
  # A fixture ends with os.exit, which leaves the Lua state open: objects that only
  # Lua's own heap (invisible to LeakSanitizer) refers to would be reported as leaks.
  # Leaks are checked by the GoogleTest suites, which close their states.
endfunction()

# host_add_subdirs(): adds every direct sub-folder that has a CMakeLists.txt, so
# a new module or test folder needs no edit of its parent.
macro(host_add_subdirs)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(_child ${_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()

# host_gtest_folder([RECURSE] DEPS ... [ALONE test_x.cpp ...]): the test_*.cpp files of the current
# folder (and of its sub-folders with RECURSE) in two GoogleTest executables, <folder>_tests and <folder>_threads (the files whose
# name contains "threads", labelled "threads": they also run under ThreadSanitizer). The
# folder's path below tests/ names them (tests/modules/pb: modules_pb_tests). One executable
# a folder keeps the links and the sanitized process starts few. Files listed after ALONE
# need a process of their own (they drive the process-wide script engine through whole
# scripts, or test what a process holds before anything is set up): each becomes
# <folder>_<file name>.
function(host_gtest_folder)
  cmake_parse_arguments(A "RECURSE" "" "DEPS;ALONE" ${ARGN})
  if(A_RECURSE)
    file(GLOB_RECURSE _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
    list(SORT _tests)
  else()
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  endif()
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" _prefix "${_rel}")
  set(_plain "")
  set(_threaded "")
  foreach(_t ${_tests})
    get_filename_component(_n ${_t} NAME_WE)
    get_filename_component(_f ${_t} NAME)
    set(_labels "")
    if(_n MATCHES "threads")
      set(_labels threads)
    endif()
    if(_f IN_LIST A_ALONE)
      host_gtest(${_prefix}_${_n} SOURCES ${_t} DEPS ${A_DEPS} LABELS ${_labels})
    elseif(_n MATCHES "threads")
      list(APPEND _threaded ${_t})
    else()
      list(APPEND _plain ${_t})
    endif()
  endforeach()
  if(_plain)
    host_gtest(${_prefix}_tests SOURCES ${_plain} DEPS ${A_DEPS})
  endif()
  if(_threaded)
    host_gtest(${_prefix}_threads SOURCES ${_threaded} DEPS ${A_DEPS} LABELS threads)
  endif()
endfunction()

# host_add_to_every_executable(source): adds `source` to every executable target defined so far
# in this project (called once, after every folder is added). A definition that must override
# a shared library's (the sanitizer runtime's default options) has to be in the executable's
# own objects: from a static library it would never be pulled in.
function(host_add_to_every_executable source)
  # Compiled once, its object added to each executable.
  get_filename_component(_name ${source} NAME_WE)
  set(_objects host_every_executable_${_name})
  add_library(${_objects} OBJECT ${source})
  set(_dirs ${PROJECT_SOURCE_DIR})
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_subdirs DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_subdirs})
    get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_t ${_targets})
      get_target_property(_type ${_t} TYPE)
      if(_type STREQUAL "EXECUTABLE")
        target_sources(${_t} PRIVATE $<TARGET_OBJECTS:${_objects}>)
      endif()
    endforeach()
  endwhile()
endfunction()
