# The installer, built by makensis from the Windows tree's binaries in the same build.
find_program(KRV_MAKENSIS makensis)
set(KRV_FFMPEG_EXE "${KRV_DEPS_DIR}/ffmpeg-win/ffmpeg.exe")
if(NOT KRV_MAKENSIS OR NOT EXISTS "${KRV_FFMPEG_EXE}"
   OR NOT TARGET KorvaneScreenRec OR NOT TARGET krvaudiorec OR NOT TARGET krvscreenrec OR NOT TARGET krvplayer)
  message(STATUS "installer: makensis, ffmpeg.exe or a binary is missing; no installer target")
  return()
endif()

# The version is the one the program's version resource carries.
set(KRV_VERSION_RC "${CMAKE_SOURCE_DIR}/src/app/res/app.rc")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KRV_VERSION_RC}")
file(READ "${KRV_VERSION_RC}" rc)
string(REGEX MATCH "VALUE \"ProductVersion\", \"([0-9.]+)\"" _ "${rc}")
set(KRV_VERSION "${CMAKE_MATCH_1}")
string(REGEX MATCH "PRODUCTVERSION ([0-9]+),([0-9]+),([0-9]+),([0-9]+)" _ "${rc}")
set(KRV_VERSION_QUAD "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.${CMAKE_MATCH_4}")
if(NOT KRV_VERSION OR KRV_VERSION_QUAD STREQUAL "...")
  message(FATAL_ERROR "installer: no version found in ${KRV_VERSION_RC}")
endif()

# zlib keeps the rebuild after every change quick; a release build passes "/SOLID lzma"
# (about 30 % smaller, several times slower to make).
set(KRV_INSTALLER_COMPRESSOR "zlib" CACHE STRING "NSIS compressor of the installer")

# The setup's helper (files in use and by whom, registration with its error code).
add_executable(krvsetup "${CMAKE_SOURCE_DIR}/installer/krvsetup_win.cpp")
target_link_options(krvsetup PRIVATE -municode)
target_link_libraries(krvsetup PRIVATE ${KRV_WIN_SYSLIBS} krv_warnings)

set(KRV_NSI "${CMAKE_SOURCE_DIR}/installer/KorvaneScreenRec.nsi")
set(KRV_SETUP "${CMAKE_BINARY_DIR}/KorvaneScreenRecSetup-${KRV_VERSION}.exe")
add_custom_command(
  OUTPUT "${KRV_SETUP}"
  COMMAND "${KRV_MAKENSIS}" -V2 -INPUTCHARSET UTF8
          "-DCOMPRESSOR=${KRV_INSTALLER_COMPRESSOR}" "-DVERSION=${KRV_VERSION}" "-DVERSION_QUAD=${KRV_VERSION_QUAD}"
          "-DBUILD_DIR=${CMAKE_BINARY_DIR}" "-DFFMPEG=${KRV_FFMPEG_EXE}"
          "-DICON=${CMAKE_SOURCE_DIR}/src/app/res/KorvaneScreenRec.ico"
          "-DOUTFILE=${KRV_SETUP}" "${KRV_NSI}"
  DEPENDS "${KRV_NSI}" "${KRV_FFMPEG_EXE}" "${CMAKE_SOURCE_DIR}/installer/ffmpeg-source.txt" KorvaneScreenRec krvaudiorec krvscreenrec krvplayer krvsetup languages
          ${KRV_LANGUAGE_OUTPUTS}
          "$<TARGET_FILE:KorvaneScreenRec>" "$<TARGET_FILE:krvsetup>" "$<TARGET_FILE:krvaudiorec>" "$<TARGET_FILE:krvscreenrec>"
          "$<TARGET_FILE:krvplayer>"
  COMMENT "Building the installer KorvaneScreenRecSetup-${KRV_VERSION}.exe"
  VERBATIM)
add_custom_target(installer ALL DEPENDS "${KRV_SETUP}")
