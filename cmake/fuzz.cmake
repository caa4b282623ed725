# libFuzzer programs: tests/fuzz/<name>.cpp and tests/fuzz/editor/<name>.cpp become
# fuzz_<name>, run by scripts/fuzz.sh on the seed corpus in tests/fuzz/corpus/<name>/.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KRV_FUZZ needs clang (cmake --preset fuzz)")
endif()
find_package(ZLIB REQUIRED)
target_link_libraries(krv_core PUBLIC ZLIB::ZLIB)

file(GLOB KRV_FUZZ_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/fuzz/*.cpp")
# The video editor's parsers, once the editor is part of the tree.
if(EXISTS "${CMAKE_SOURCE_DIR}/src/editor/mplayer.hpp" AND EXISTS "${CMAKE_SOURCE_DIR}/src/editor/video_cut.hpp")
  file(GLOB KRV_FUZZ_EDITOR_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/fuzz/editor/*.cpp")
  list(APPEND KRV_FUZZ_SOURCES ${KRV_FUZZ_EDITOR_SOURCES})
endif()
foreach(src ${KRV_FUZZ_SOURCES})
  get_filename_component(name "${src}" NAME_WE)
  add_executable(fuzz_${name} "${src}")
  target_include_directories(fuzz_${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/fuzz" "${CMAKE_SOURCE_DIR}/tests/unit")
  target_link_libraries(fuzz_${name} PRIVATE krv_core krv_audio_core krv_player_core krv_warnings)
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endforeach()
