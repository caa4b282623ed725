# Delay-loaded system DLLs: under Wine each DLL loaded with the process costs start-up time
# before the panel can show. The common controls, the tray, COM, the sounds and the dialogs
# are needed only after it shows, WinHTTP only with the version check, and each of these is
# then loaded on its first call. The delay-import libraries are made from the toolchain's own
# import libraries, so every export stays reachable.
set(KRV_DELAY_DLLS comdlg32 winmm oleaut32 ole32 shell32 winhttp msimg32 comctl32)
find_program(KRV_DLLTOOL NAMES ${CMAKE_C_COMPILER_TARGET}-dlltool x86_64-w64-mingw32-dlltool REQUIRED)
find_program(KRV_NM NAMES x86_64-w64-mingw32-nm REQUIRED)
add_library(krv_delay_imports INTERFACE)
foreach(dll ${KRV_DELAY_DLLS})
  find_library(KRV_IMPLIB_${dll} NAMES lib${dll}.a REQUIRED)
  set(def "${CMAKE_BINARY_DIR}/delayload/${dll}.def")
  set(lib "${CMAKE_BINARY_DIR}/delayload/lib${dll}_delay.a")
  execute_process(COMMAND "${KRV_NM}" --defined-only "${KRV_IMPLIB_${dll}}" OUTPUT_VARIABLE syms COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[0-9a-f]+ T [A-Za-z_][A-Za-z0-9_@]*" entries "${syms}")
  set(text "LIBRARY ${dll}.dll\nEXPORTS\n")
  foreach(e ${entries})
    string(REGEX REPLACE "^[0-9a-f]+ T " "" name "${e}")
    string(APPEND text "  ${name}\n")
  endforeach()
  file(WRITE "${def}" "${text}")
  execute_process(COMMAND "${KRV_DLLTOOL}" --input-def "${def}" --output-delaylib "${lib}" -D ${dll}.dll
                  COMMAND_ERROR_IS_FATAL ANY)
  target_link_libraries(krv_delay_imports INTERFACE "${lib}")
endforeach()
