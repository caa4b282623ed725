# Windows tree: the program, the two DirectShow filters, Windows-side tests and helpers.
enable_language(RC)
add_compile_definitions(UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
# Static C/C++ runtime: nothing of mingw's has to sit beside the binaries.
add_link_options(-static -static-libgcc -static-libstdc++)

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
target_link_libraries(krv_core PUBLIC ZLIB::ZLIB)

set(KRV_WIN_SYSLIBS user32 gdi32 comctl32 comdlg32 shell32 shlwapi ole32 oleaut32 uuid advapi32
    winmm strmiids msimg32 uxtheme dwmapi winhttp version)

# Our DirectShow base layer.
file(GLOB KRV_DSHOW_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/dshow/*.cpp")
if(KRV_DSHOW_SOURCES)
  add_library(krv_dshow STATIC ${KRV_DSHOW_SOURCES})
  target_include_directories(krv_dshow PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(krv_dshow PUBLIC ${KRV_WIN_SYSLIBS} PRIVATE krv_warnings)
else()
  add_library(krv_dshow INTERFACE)
endif()

# Windows side of the program, everything but its entry point.
file(GLOB KRV_WIDGET_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/widgets/*.cpp")
krv_win_sources(KRV_APP_WIN_SOURCES platform base app recording selection screenshot editor ui update)
list(FILTER KRV_APP_WIN_SOURCES EXCLUDE REGEX "/app/winmain_win\\.cpp$")
# The program's side delay-loads the DLLs it needs only late: their delay-import libraries
# come before the plain import libraries, so they resolve its calls.
include(cmake/delayload.cmake)
if(KRV_WIDGET_SOURCES OR KRV_APP_WIN_SOURCES)
  add_library(krv_winlib STATIC ${KRV_WIDGET_SOURCES} ${KRV_APP_WIN_SOURCES})
  target_link_libraries(krv_winlib PUBLIC krv_core krv_delay_imports ${KRV_WIN_SYSLIBS} PRIVATE krv_warnings)
else()
  add_library(krv_winlib INTERFACE)
  target_link_libraries(krv_winlib INTERFACE krv_core ${KRV_WIN_SYSLIBS})
endif()

set(KRV_ENTRY "${CMAKE_SOURCE_DIR}/src/app/winmain_win.cpp")
if(EXISTS "${KRV_ENTRY}")
  file(GLOB KRV_RC CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/*/res/*.rc")
  add_executable(KorvaneScreenRec WIN32 "${KRV_ENTRY}" ${KRV_RC})
  target_link_options(KorvaneScreenRec PRIVATE -municode)
  target_link_libraries(KorvaneScreenRec PRIVATE krv_winlib krv_warnings)
endif()

# The language files, beside the program where it looks for them (tests, the installer).
file(GLOB KRV_LANGUAGE_FILES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/languages/*.lng")
set(KRV_LANGUAGE_OUTPUTS "")
foreach(file ${KRV_LANGUAGE_FILES})
  get_filename_component(name "${file}" NAME)
  add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/Languages/${name}"
                     COMMAND "${CMAKE_COMMAND}" -E copy "${file}" "${CMAKE_BINARY_DIR}/Languages/${name}"
                     DEPENDS "${file}" VERBATIM)
  list(APPEND KRV_LANGUAGE_OUTPUTS "${CMAKE_BINARY_DIR}/Languages/${name}")
endforeach()
add_custom_target(languages ALL DEPENDS ${KRV_LANGUAGE_OUTPUTS})

# The two filters: COM in-process servers.
foreach(filter audio screen)
  krv_win_sources(srcs ${filter}filter)
  set(def "${CMAKE_SOURCE_DIR}/src/${filter}filter/krv${filter}rec.def")
  if(srcs AND EXISTS "${def}")
    add_library(krv${filter}rec SHARED ${srcs} "${def}")
    set_target_properties(krv${filter}rec PROPERTIES PREFIX "" OUTPUT_NAME krv${filter}rec)
    target_link_libraries(krv${filter}rec PRIVATE krv_${filter}_core krv_dshow ${KRV_WIN_SYSLIBS} krv_warnings)
  endif()
endforeach()
# The audio source runs its threads under the multimedia class scheduler.
if(TARGET krvaudiorec)
  target_link_libraries(krvaudiorec PRIVATE avrt)
endif()

# GoogleTest cross-built from Debian's sources.
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)

set(KRV_WINE_RUN "${CMAKE_SOURCE_DIR}/scripts/wine-run.sh")

# Each folder under tests/win (but helpers) is one GoogleTest program run under Wine.
file(GLOB KRV_WIN_TEST_DIRS LIST_DIRECTORIES true "${CMAKE_SOURCE_DIR}/tests/win/*")
foreach(dir ${KRV_WIN_TEST_DIRS})
  get_filename_component(name "${dir}" NAME)
  if(NOT IS_DIRECTORY "${dir}" OR name STREQUAL "helpers")
    continue()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT srcs)
    continue()
  endif()
  add_executable(win_${name}_tests ${srcs})
  target_include_directories(win_${name}_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests/win")
  target_link_libraries(win_${name}_tests PRIVATE krv_winlib krv_dshow krv_audio_core krv_screen_core
                        gtest gtest_main gmock krv_warnings)
  target_compile_definitions(win_${name}_tests PRIVATE KRV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME win_${name}_tests COMMAND "${KRV_WINE_RUN}" $<TARGET_FILE:win_${name}_tests>)
endforeach()

# Small helper programs that the Wine and end-to-end tests drive.
file(GLOB KRV_HELPERS CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/win/helpers/*.cpp")
foreach(src ${KRV_HELPERS})
  get_filename_component(name "${src}" NAME_WE)
  add_executable(${name} "${src}")
  target_link_options(${name} PRIVATE -municode)
  target_link_libraries(${name} PRIVATE ${KRV_WIN_SYSLIBS} krv_warnings)
endforeach()

# A helper that calls into a DLL that does not exist, through a delay-load library made here,
# with the program's failure hook: what a missing system DLL does to the program.
if(TARGET delayfail AND TARGET krv_winlib)
  set(absent_def "${CMAKE_BINARY_DIR}/delayload/krvabsent.def")
  set(absent_lib "${CMAKE_BINARY_DIR}/delayload/libkrvabsent_delay.a")
  file(WRITE "${absent_def}" "LIBRARY krvabsent.dll\nEXPORTS\n  KrvAbsentFunction\n")
  execute_process(COMMAND "${KRV_DLLTOOL}" --input-def "${absent_def}" --output-delaylib "${absent_lib}" -D krvabsent.dll
                  COMMAND_ERROR_IS_FATAL ANY)
  target_include_directories(delayfail PRIVATE "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(delayfail PRIVATE krv_winlib "${absent_lib}")
  if(TARGET win_app_tests)
    add_dependencies(win_app_tests delayfail)
    target_compile_definitions(win_app_tests PRIVATE KRV_DELAYFAIL_EXE="Z:$<TARGET_FILE:delayfail>")
  endif()
endif()

# The program's own start (a second instance) is tested from the app tests.
if(TARGET win_app_tests AND TARGET KorvaneScreenRec)
  add_dependencies(win_app_tests KorvaneScreenRec)
  target_compile_definitions(win_app_tests PRIVATE KRV_APP_EXE="Z:$<TARGET_FILE:KorvaneScreenRec>")
endif()

# The audio filter's Windows tests load krvaudiorec.dll from beside them and need the
# private sound server; one entry runs the no-server case without it.
if(TARGET win_audiofilter_tests AND TARGET krvaudiorec)
  add_dependencies(win_audiofilter_tests krvaudiorec)
  target_link_libraries(win_audiofilter_tests PRIVATE ksuser)
  # Its tone judgement wants the machine to itself as far as sound goes: never beside the
  # recording engine's tests when two run at a time.
  set_tests_properties(win_audiofilter_tests PROPERTIES ENVIRONMENT "KRV_WITH_SOUND=1" RESOURCE_LOCK sound)
  add_test(NAME win_audiofilter_nosound_tests
           COMMAND "${KRV_WINE_RUN}" $<TARGET_FILE:win_audiofilter_tests> --gtest_filter=NoSoundServer.*)
endif()

# The recording engine's Windows tests play the click sound resources and need a sound
# server for the silence keeper.
if(TARGET win_recording_tests)
  target_sources(win_recording_tests PRIVATE "${CMAKE_SOURCE_DIR}/src/recording/res/recording.rc")
  add_dependencies(win_recording_tests recchild stuckenc handleprobe)
  # The longest program starts first when two run at a time.
  set_tests_properties(win_recording_tests PROPERTIES ENVIRONMENT "KRV_WITH_SOUND=1" COST 100 RESOURCE_LOCK sound)
endif()

# The screen source's Wine tests load the built library itself.
if(TARGET win_screenfilter_tests AND TARGET krvscreenrec)
  add_dependencies(win_screenfilter_tests krvscreenrec)
  target_compile_definitions(win_screenfilter_tests PRIVATE KRV_SCREENREC_DLL="Z:$<TARGET_FILE:krvscreenrec>")
endif()

# The preview player, installed as mplayer.exe beside ffmpeg.exe in the addon folder; all but
# its entry point is a library its Windows tests share.
krv_win_sources(KRV_PLAYER_WIN_SOURCES player)
set(KRV_PLAYER_MAIN "${CMAKE_SOURCE_DIR}/src/player/main_win.cpp")
list(REMOVE_ITEM KRV_PLAYER_WIN_SOURCES "${KRV_PLAYER_MAIN}")
if(EXISTS "${KRV_PLAYER_MAIN}")
  add_library(krv_player_win STATIC ${KRV_PLAYER_WIN_SOURCES})
  target_link_libraries(krv_player_win PUBLIC krv_player_core ${KRV_WIN_SYSLIBS} ksuser PRIVATE krv_warnings)
  add_executable(krvplayer "${KRV_PLAYER_MAIN}")
  set_target_properties(krvplayer PROPERTIES OUTPUT_NAME mplayer)
  target_link_options(krvplayer PRIVATE -municode)
  target_link_libraries(krvplayer PRIVATE krv_player_win krv_warnings)
endif()
if(TARGET win_player_tests AND TARGET krv_player_win)
  target_link_libraries(win_player_tests PRIVATE krv_player_win)
  add_dependencies(win_player_tests handleprobe)
endif()
# The editor's Windows tests start a stand-in player.
if(TARGET win_editor_tests)
  add_dependencies(win_editor_tests standinplayer handleprobe)
endif()

# Our binaries, ffmpeg.exe and Wine's own all prefer the same image base, so a crash address
# alone does not say whose code crashed. Each of ours gets a base of its own (the e2e harness
# maps a crash address back to a binary and a function with these and the map files).
set(KRV_IMAGE_BASES KorvaneScreenRec=0x150000000=KorvaneScreenRec krvplayer=0x160000000=mplayer
    krvaudiorec=0x170000000=krvaudiorec krvscreenrec=0x178000000=krvscreenrec)
foreach(entry ${KRV_IMAGE_BASES})
  string(REPLACE "=" ";" fields "${entry}")
  list(GET fields 0 target)
  list(GET fields 1 base)
  list(GET fields 2 name)
  if(TARGET ${target})
    target_link_options(${target} PRIVATE "-Wl,--image-base=${base}" "-Wl,-Map=${CMAKE_BINARY_DIR}/${name}.map")
  endif()
endforeach()
include(cmake/installer.cmake)
