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

; The encoder is a GPL build: its licence text and where its source can be had go beside it.
!ifndef FFMPEG_LICENSE
  !define FFMPEG_LICENSE "/usr/share/common-licenses/GPL-3"
!endif
!ifndef FFMPEG_NOTICE
  !define FFMPEG_NOTICE "${__FILEDIR__}/ffmpeg-source.txt"
!endif

!define PRODUCT "Korvane Screen Recorder"
!define PUBLISHER "Korvane"
!define EXE "KorvaneScreenRec.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KorvaneScreenRecorder"
!define ADDON_KEY "Software\MPlayer Addon"
!define ADDON_DIR "$PROGRAMFILES64\MPlayer Addon"
!define PROGRAM_KEY "Software\Korvane Screen Recorder"
; The running program's main window and its "Exit" command (src/app/command_ids.hpp).
!define MAIN_WINDOW_CLASS "TKRV_SREC_Main"
!define ID_EXIT 40032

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
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION RunAsUser
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Exit codes of the installer (README, "Installer"). 1 is NSIS's own: cancelled by the user.
!define EXIT_STILL_RUNNING 2
!define EXIT_IN_USE 3
!define EXIT_REGISTRATION 4
!define EXIT_WRITE 5
!define EXIT_PREVIOUS 6
!define EXIT_SETUP_RUNNING 7
; The uninstaller's own: the work is done but a file goes only at the next restart.
!define EXIT_REBOOT 3010

!define HELPER "$PLUGINSDIR\krvsetup.exe"
; The program's files in a folder, for the in-use check.
!define PROGRAM_FILES_IN '"$INSTDIR\${EXE}" "$INSTDIR\krvaudiorec.dll" "$INSTDIR\krvscreenrec.dll"'
!define ADDON_FILES '"${ADDON_DIR}\ffmpeg.exe" "${ADDON_DIR}\mplayer.exe"'

Var OldDir        ; registered folder of a previous install elsewhere, else empty
Var Upgrade       ; 1 when the program was already in $INSTDIR
Var FilesWritten  ; 1 once new files may have replaced moved-aside ones

; Shows the message (not when silent), sets the exit code and ends at once.
!macro FAIL_FUNCTION un
Function ${un}Fail
  Pop $R8
  Pop $R9
  DetailPrint "$R9"
  MessageBox MB_OK|MB_ICONSTOP "$R9" /SD IDOK
  SetErrorLevel $R8
  Quit
FunctionEnd
!macroend
!insertmacro FAIL_FUNCTION ""
!insertmacro FAIL_FUNCTION "un."
!macro FAIL un code message
  Push "${message}"
  Push ${code}
  Call ${un}Fail
!macroend

; The helper that finds files in use and registers the sources, unpacked before anything changes.
!macro EXTRACT_HELPER un
  InitPluginsDir
  ; Programs the setup starts inherit its current folder, which Windows keeps from being
  ; removed while they (and their console hosts) run: never one of ours.
  SetOutPath "$PLUGINSDIR"
  ClearErrors
  File "/oname=${HELPER}" "${BUILD_DIR}\krvsetup.exe"
  ${If} ${Errors}
    !insertmacro FAIL "${un}" ${EXIT_WRITE} "The setup could not write to its temporary folder $PLUGINSDIR."
  ${EndIf}
!macroend

; Asks a running program to exit through its "Exit" command, which stops a recording cleanly
; (the encoder finishes the file), and waits for its process to end.
!macro CLOSE_RUNNING_PROGRAM un
Function ${un}CloseRunningProgram
  FindWindow $0 "${MAIN_WINDOW_CLASS}"
  ${If} $0 = 0
    Return
  ${EndIf}
  DetailPrint "Closing the running ${PRODUCT}..."
  System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
  ; SYNCHRONIZE
  System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'
  System::Call 'user32::PostMessageW(p r0, i ${WM_COMMAND}, p ${ID_EXIT}, p 0)'
  StrCpy $3 -1
  ${If} $2 P<> 0
    ; Long enough for "Exit" to finish a recording and join its parts.
    System::Call 'kernel32::WaitForSingleObject(p r2, i 180000) i .r3'
    System::Call 'kernel32::CloseHandle(p r2)'
  ${EndIf}
  ${If} $3 <> 0
    !insertmacro FAIL "${un}" ${EXIT_STILL_RUNNING} "${PRODUCT} is still running. Please close it with $\"Exit$\" in its tray menu and start again."
  ${EndIf}
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_PROGRAM ""
!insertmacro CLOSE_RUNNING_PROGRAM "un."

; $R0: the quoted paths that are about to change. While another program holds one of them,
; an interactive setup names that program and offers Retry; a silent one, or Cancel, ends with
; nothing changed.
!macro FILES_IN_USE un
Function ${un}WaitForFilesInUse
  ${Do}
    nsExec::ExecToStack '"${HELPER}" inuse $R0'
    Pop $0
    Pop $1
    ${If} $0 == 0
      Return
    ${EndIf}
    DetailPrint "Files in use: $1"
    ${If} ${Silent}
      ${ExitDo}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Files of ${PRODUCT} are in use:$\r$\n$\r$\n$1$\r$\nClose these programs and choose Retry. Cancel leaves everything as it is." IDRETRY retry
    ${ExitDo}
    retry:
  ${Loop}
  SetErrorLevel ${EXIT_IN_USE}
  Quit
FunctionEnd
!macroend
!insertmacro FILES_IN_USE ""
!insertmacro FILES_IN_USE "un."

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs a 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
  ; One setup at a time: two would move each other's files aside. The handle is held until
  ; this process ends.
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "Korvane_SCREEN_RECORDER_SETUP") p .r0 ?e'
  Pop $1
  ${If} $1 = 183 ; ERROR_ALREADY_EXISTS
    MessageBox MB_OK|MB_ICONSTOP "Another setup of ${PRODUCT} is running. Let it finish, then start this one again." /SD IDOK
    SetErrorLevel ${EXIT_SETUP_RUNNING}
    Quit
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

; The Finish page's "Run": started by the shell's own process, so that the program runs as the
; logged-on user and not with the setup's elevation.
Function RunAsUser
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\${EXE}"'
FunctionEnd

; -- files: every file that exists is moved aside first, so that a failure puts it back --------
!macro MOVE_ASIDE DIR NAME
  ${If} ${FileExists} "${DIR}\${NAME}"
    Delete "${DIR}\${NAME}.krvold"
    ClearErrors
    Rename "${DIR}\${NAME}" "${DIR}\${NAME}.krvold"
    ${If} ${Errors}
      StrCpy $R1 "${DIR}\${NAME}"
      Goto failed
    ${EndIf}
  ${EndIf}
!macroend

!macro PUT DIR NAME SOURCE
  ClearErrors
  SetOutPath "${DIR}"
  File "/oname=${NAME}" "${SOURCE}"
  ${If} ${Errors}
    StrCpy $R1 "${DIR}\${NAME}"
    Goto failed
  ${EndIf}
!macroend

!macro RESTORE DIR NAME
  ${If} $FilesWritten = 1
    Delete "${DIR}\${NAME}"
  ${EndIf}
  ${If} ${FileExists} "${DIR}\${NAME}.krvold"
    Rename "${DIR}\${NAME}.krvold" "${DIR}\${NAME}"
  ${EndIf}
!macroend

!macro FOR_EACH_FILE MACRO
  !insertmacro ${MACRO} "$INSTDIR" "${EXE}"
  !insertmacro ${MACRO} "$INSTDIR" "krvaudiorec.dll"
  !insertmacro ${MACRO} "$INSTDIR" "krvscreenrec.dll"
  !insertmacro ${MACRO} "$INSTDIR" "uninstall.exe"
  !insertmacro ${MACRO} "${ADDON_DIR}" "ffmpeg.exe"
  !insertmacro ${MACRO} "${ADDON_DIR}" "mplayer.exe"
  !insertmacro ${MACRO} "${ADDON_DIR}" "ffmpeg-COPYING.GPLv3.txt"
  !insertmacro ${MACRO} "${ADDON_DIR}" "ffmpeg-source.txt"
!macroend

!macro DROP_BACKUP DIR NAME
  Delete "${DIR}\${NAME}.krvold"
!macroend

; Our language files by name: the folder may hold another product's files too.
!macro REMOVE_LANGUAGES
  Delete "$INSTDIR\Languages\Deutsch.lng"
  Delete "$INSTDIR\Languages\Español.lng"
  Delete "$INSTDIR\Languages\Français.lng"
  Delete "$INSTDIR\Languages\Português (Brasil).lng"
  RMDir "$INSTDIR\Languages"
!macroend

Function RestoreFiles
  !insertmacro FOR_EACH_FILE RESTORE
  ${If} $Upgrade = 0
    !insertmacro REMOVE_LANGUAGES
  ${EndIf}
  SetOutPath "$PLUGINSDIR"
  RMDir "$INSTDIR"
  RMDir "${ADDON_DIR}"
FunctionEnd

Function PutFiles
  StrCpy $FilesWritten 0
  !insertmacro FOR_EACH_FILE MOVE_ASIDE
  StrCpy $FilesWritten 1
  SetOverwrite try
  ; The settings file (KorvaneScreenRec.xml) is never written by the installer, so an upgrade
  ; keeps the user's settings.
  !insertmacro PUT "$INSTDIR" "${EXE}" "${BUILD_DIR}\${EXE}"
  !insertmacro PUT "$INSTDIR" "krvaudiorec.dll" "${BUILD_DIR}\krvaudiorec.dll"
  !insertmacro PUT "$INSTDIR" "krvscreenrec.dll" "${BUILD_DIR}\krvscreenrec.dll"
  !insertmacro PUT "${ADDON_DIR}" "ffmpeg.exe" "${FFMPEG}"
  !insertmacro PUT "${ADDON_DIR}" "mplayer.exe" "${BUILD_DIR}\mplayer.exe"
  !insertmacro PUT "${ADDON_DIR}" "ffmpeg-COPYING.GPLv3.txt" "${FFMPEG_LICENSE}"
  !insertmacro PUT "${ADDON_DIR}" "ffmpeg-source.txt" "${FFMPEG_NOTICE}"
  ClearErrors
  SetOutPath "$INSTDIR\Languages"
  File "${BUILD_DIR}\Languages\*.lng"
  ${If} ${Errors}
    StrCpy $R1 "$INSTDIR\Languages"
    Goto failed
  ${EndIf}
  ClearErrors
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} ${Errors}
    StrCpy $R1 "$INSTDIR\uninstall.exe"
    Goto failed
  ${EndIf}
  SetOutPath "$PLUGINSDIR"
  Return
failed:
  Call RestoreFiles
  !insertmacro FAIL "" ${EXIT_WRITE} "$R1 could not be written. The installation was undone."
FunctionEnd

; -- registration ---------------------------------------------------------------------------
; Registered as regsvr32 would (the helper is a 64-bit process: the 64-bit registry view),
; before the Programs and Features entry exists. A failure unregisters both sources, which
; also removes a class key the failing one had written, and puts the files back.
!macro REGISTER DLL
  nsExec::ExecToStack '"${HELPER}" register "${DLL}"'
  Pop $0
  Pop $R1
  ${If} $0 != 0
    Goto failed
  ${EndIf}
!macroend

!macro REGISTER_QUIETLY VERB DLL
  nsExec::ExecToStack '"${HELPER}" ${VERB} "${DLL}"'
  Pop $0
  Pop $1
  ${If} $0 != 0
    DetailPrint "$1"
  ${EndIf}
!macroend

Function RegisterSources
  !insertmacro REGISTER "$INSTDIR\krvaudiorec.dll"
  !insertmacro REGISTER "$INSTDIR\krvscreenrec.dll"
  Return
failed:
  DetailPrint "$R1"
  !insertmacro REGISTER_QUIETLY unregister "$INSTDIR\krvaudiorec.dll"
  !insertmacro REGISTER_QUIETLY unregister "$INSTDIR\krvscreenrec.dll"
  Call RestoreFiles
  ${If} $Upgrade = 1
    !insertmacro REGISTER_QUIETLY register "$INSTDIR\krvaudiorec.dll"
    !insertmacro REGISTER_QUIETLY register "$INSTDIR\krvscreenrec.dll"
  ${EndIf}
  !insertmacro FAIL "" ${EXIT_REGISTRATION} "The capture sources could not be registered:$\r$\n$R1$\r$\nThe installation was undone."
FunctionEnd

; A previous install in another folder goes first, through its own uninstaller run in place,
; so that one copy is left and no old uninstaller can later remove the new install.
Function RemovePreviousInstall
  DetailPrint "Removing the previous installation in $OldDir..."
  ${IfNot} ${FileExists} "$OldDir\uninstall.exe"
    Return
  ${EndIf}
  ClearErrors
  ExecWait '"$OldDir\uninstall.exe" /S _?=$OldDir' $0
  ${If} ${Errors}
  ${OrIf} $0 <> 0
    !insertmacro FAIL "" ${EXIT_PREVIOUS} "The previous installation in $OldDir could not be removed (its uninstaller ended with $0). Nothing was installed."
  ${EndIf}
  Delete "$OldDir\uninstall.exe"
  RMDir "$OldDir"
FunctionEnd

Section "Install"
  !insertmacro EXTRACT_HELPER ""
  Call CloseRunningProgram

  ReadRegStr $OldDir HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $OldDir == $INSTDIR
    StrCpy $OldDir ""
  ${EndIf}
  StrCpy $Upgrade 0
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    StrCpy $Upgrade 1
  ${EndIf}

  ; Nothing changes while a file that would change is in use.
  StrCpy $R0 '${PROGRAM_FILES_IN} ${ADDON_FILES}'
  ${If} $OldDir != ""
    StrCpy $R0 '$R0 "$OldDir\${EXE}" "$OldDir\krvaudiorec.dll" "$OldDir\krvscreenrec.dll"'
  ${EndIf}
  Call WaitForFilesInUse

  ${If} $OldDir != ""
    Call RemovePreviousInstall
  ${EndIf}
  Call PutFiles
  Call RegisterSources
  !insertmacro FOR_EACH_FILE DROP_BACKUP

  WriteRegStr HKLM "${ADDON_KEY}" "MPlayer" "${ADDON_DIR}"
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  ${GetSize} "${ADDON_DIR}" "/S=0K" $3 $1 $2
  IntOp $0 $0 + $3
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; -- uninstall ------------------------------------------------------------------------------
!macro REMOVE_PROGRAM_FILES
  Delete /REBOOTOK "$INSTDIR\${EXE}"
  Delete /REBOOTOK "$INSTDIR\krvaudiorec.dll"
  Delete /REBOOTOK "$INSTDIR\krvscreenrec.dll"
  Delete "$INSTDIR\KorvaneScreenRec.log"
  !insertmacro REMOVE_LANGUAGES
  ; Run in place (_?=) the uninstaller cannot delete itself; see the end of the section.
  ${If} $EXEDIR != $INSTDIR
    Delete "$INSTDIR\uninstall.exe"
  ${EndIf}
  ; Left only when the user's settings file (KorvaneScreenRec.xml) is in it.
  RMDir "$INSTDIR"
!macroend

Section "Uninstall"
  !insertmacro EXTRACT_HELPER "un."
  StrCpy $R3 ""
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != $INSTDIR
    ; A copy left in a folder that is not the registered install: the registrations, keys,
    ; addon folder and shortcut belong to the install that is, and stay.
    StrCpy $R0 '${PROGRAM_FILES_IN}'
    Call un.WaitForFilesInUse
    !insertmacro REMOVE_PROGRAM_FILES
  ${Else}
    Call un.CloseRunningProgram
    StrCpy $R0 '${PROGRAM_FILES_IN} ${ADDON_FILES}'
    Call un.WaitForFilesInUse

    nsExec::ExecToStack '"${HELPER}" unregister "$INSTDIR\krvaudiorec.dll"'
    Pop $0
    Pop $1
    ${If} $0 != 0
      StrCpy $R3 "$1$\r$\n"
    ${EndIf}
    nsExec::ExecToStack '"${HELPER}" unregister "$INSTDIR\krvscreenrec.dll"'
    Pop $0
    Pop $1
    ${If} $0 != 0
      StrCpy $R3 "$R3$1$\r$\n"
    ${EndIf}

    !insertmacro REMOVE_PROGRAM_FILES
    Delete /REBOOTOK "${ADDON_DIR}\ffmpeg.exe"
    Delete /REBOOTOK "${ADDON_DIR}\mplayer.exe"
    Delete "${ADDON_DIR}\ffmpeg-COPYING.GPLv3.txt"
    Delete "${ADDON_DIR}\ffmpeg-source.txt"
    RMDir "${ADDON_DIR}"
    DeleteRegValue HKLM "${ADDON_KEY}" "MPlayer"
    DeleteRegKey /IfEmpty HKLM "${ADDON_KEY}"

    Delete "$SMPROGRAMS\${PRODUCT}.lnk"

    ; Per-user entries of the user who uninstalls: the autostart value and the encoder's
    ; compatibility entry would point at removed files.
    DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "${PRODUCT}"
    DeleteRegValue HKCU "Software\Microsoft\Windows NT\CurrentVersion\AppCompatFlags\Layers" "${ADDON_DIR}\ffmpeg.exe"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${EndIf}

  ; In place, a copy of the helper removes the uninstaller and its folder once this process has ended.
  ${If} $EXEDIR == $INSTDIR
    GetTempFileName $1
    CopyFiles /SILENT "${HELPER}" "$1"
    System::Call 'kernel32::GetCurrentProcessId() i .r2'
    ; Not started in $PLUGINSDIR: a folder in use as its current folder could not be removed
    ; when this process ends and would wait for a restart.
    SetOutPath "$TEMP"
    Exec '"$1" cleanup $2 "$INSTDIR\uninstall.exe" "$INSTDIR"'
  ${EndIf}

  ${If} $R3 != ""
    !insertmacro FAIL "un." ${EXIT_REGISTRATION} "The capture sources could not be unregistered:$\r$\n$R3Everything else was removed."
  ${EndIf}
  ${If} ${RebootFlag}
    SetErrorLevel ${EXIT_REBOOT}
  ${EndIf}
SectionEnd
