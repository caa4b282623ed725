; Per-machine installer of Korvane Screen Recorder (64-bit).
; makensis -DVERSION=x -DBUILD_DIR=dir -DFFMPEG=file -DOUTFILE=file KorvaneScreenRec.nsi
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
!ifndef COMPRESSOR
  !define COMPRESSOR "/SOLID lzma"
!endif
SetCompressor ${COMPRESSOR}

!ifndef VERSION | BUILD_DIR | FFMPEG | OUTFILE
  !error "VERSION, BUILD_DIR, FFMPEG and OUTFILE must be defined"
!endif

!define PRODUCT "Korvane Screen Recorder"
!define PUBLISHER "Korvane"
!define EXE "KorvaneScreenRec.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KorvaneScreenRecorder"
!define ADDON_KEY "Software\MPlayer Addon"
!define ADDON_DIR "$PROGRAMFILES64\MPlayer Addon"
!define PROGRAM_KEY "Software\Korvane Screen Recorder"
; The running program's single-instance window and its "Exit" command (src/app/command_ids.hpp).
!define MAIN_WINDOW_CLASS "TKRV_SREC_Main"
!define ID_EXIT 40032
!define INSTANCE_MUTEX "Korvane_SCREEN_RECORDER"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WinMessages.nsh"
!include "x64.nsh"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Asks a running program to exit through its "Exit" command, which stops a recording cleanly
; (the encoder finishes the file), then waits until the process has let go of its instance
; mutex, so that its files can be replaced or removed.
!macro CLOSE_RUNNING_PROGRAM un
Function ${un}CloseRunningProgram
  FindWindow $0 "${MAIN_WINDOW_CLASS}"
  ${If} $0 = 0
    Return
  ${EndIf}
  DetailPrint "Closing the running ${PRODUCT}..."
  ; SYNCHRONIZE access: the wait ends when the program releases the mutex or its process ends.
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${INSTANCE_MUTEX}") p .r2'
  SendMessage $0 ${WM_COMMAND} ${ID_EXIT} 0 /TIMEOUT=60000
  StrCpy $1 0
  ${Do}
    FindWindow $0 "${MAIN_WINDOW_CLASS}"
    ${If} $0 = 0
      ${ExitDo}
    ${EndIf}
    ${If} $1 >= 240
      System::Call 'kernel32::CloseHandle(p r2)'
      MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} is still running. Please close it with $\"Exit$\" in its tray menu and start again." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    Sleep 250
    IntOp $1 $1 + 1
  ${Loop}
  ${If} $2 P<> 0
    System::Call 'kernel32::WaitForSingleObject(p r2, i 30000) i .r3'
    ; WAIT_OBJECT_0: we now own the released mutex and hand it back.
    ${If} $3 = 0
    ${OrIf} $3 = 0x80
      System::Call 'kernel32::ReleaseMutex(p r2)'
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r2)'
  ${EndIf}
  Sleep 500
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_PROGRAM ""
!insertmacro CLOSE_RUNNING_PROGRAM "un."

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs a 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Install"
  Call CloseRunningProgram
  SetOverwrite on
  SetOutPath "$INSTDIR"
  ; The settings file (KorvaneScreenRec.xml) lives here too and is never written by the
  ; installer, so an upgrade keeps the user's settings.
  File "${BUILD_DIR}\${EXE}"
  ; A filter that is in use by a running encoder cannot be replaced: say so instead of
  ; leaving an old filter behind silently.
  ClearErrors
  File "${BUILD_DIR}\krvaudiorec.dll"
  File "${BUILD_DIR}\krvscreenrec.dll"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "The capture sources could not be replaced; close every program that records and run the setup again." /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}
  SetOutPath "$INSTDIR\Languages"
  File "${BUILD_DIR}\Languages\*.lng"

  SetOutPath "${ADDON_DIR}"
  File "/oname=ffmpeg.exe" "${FFMPEG}"
  File "/oname=mplayer.exe" "${BUILD_DIR}\mplayer.exe"
  WriteRegStr HKLM "${ADDON_KEY}" "MPlayer" "${ADDON_DIR}"

  ; Registered as regsvr32 would: the installer is a 64-bit process, so the 64-bit DLLs load
  ; in it and write the 64-bit registry view.
  ClearErrors
  RegDLL "$INSTDIR\krvaudiorec.dll"
  RegDLL "$INSTDIR\krvscreenrec.dll"
  ${If} ${Errors}
    DetailPrint "Registering the capture sources failed."
    MessageBox MB_OK|MB_ICONSTOP "The capture sources could not be registered." /SD IDOK
    SetErrorLevel 4
  ${EndIf}

  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  ${GetSize} "${ADDON_DIR}" "/S=0K" $3 $1 $2
  IntOp $0 $0 + $3
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Call un.CloseRunningProgram

  ClearErrors
  UnRegDLL "$INSTDIR\krvaudiorec.dll"
  UnRegDLL "$INSTDIR\krvscreenrec.dll"

  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\krvaudiorec.dll"
  Delete "$INSTDIR\krvscreenrec.dll"
  Delete "$INSTDIR\KorvaneScreenRec.log"
  Delete "$INSTDIR\Languages\*.lng"
  RMDir "$INSTDIR\Languages"
  Delete "$INSTDIR\uninstall.exe"
  ; Left only when the user's settings file (KorvaneScreenRec.xml) is in it.
  RMDir "$INSTDIR"

  Delete "${ADDON_DIR}\ffmpeg.exe"
  Delete "${ADDON_DIR}\mplayer.exe"
  RMDir "${ADDON_DIR}"
  DeleteRegValue HKLM "${ADDON_KEY}" "MPlayer"
  DeleteRegKey /IfEmpty HKLM "${ADDON_KEY}"

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  ; Per-user entries of the user who uninstalls: the autostart value and the encoder's
  ; compatibility entry would point at removed files.
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "${PRODUCT}"
  DeleteRegValue HKCU "Software\Microsoft\Windows NT\CurrentVersion\AppCompatFlags\Layers" "${ADDON_DIR}\ffmpeg.exe"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
