; The Windows installer, made by scripts/windows/package.sh with Debian's
; makensis from the folder that also goes into the zip (STAGE). Per user:
; no administrator rights, everything below the user's own folders and
; HKCU. /S installs and uninstalls silently.
; A 64-bit installer for the 64-bit programs (and for Wine without its
; 32-bit half).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define PRODUCT "墨砾本地敏感信息处理工具"
!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Veilwright"
!define PROGID "Veilwright.Document"

!macro OpenWith EXT
  WriteRegStr HKCU "Software\Classes\${EXT}\OpenWithProgids" "${PROGID}" ""
!macroend
!macro NotOpenWith EXT
  DeleteRegValue HKCU "Software\Classes\${EXT}\OpenWithProgids" "${PROGID}"
!macroend

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Veilwright"
InstallDirRegKey HKCU "${KEY}" "InstallLocation"
ShowInstDetails nevershow

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

!ifdef WINDOW
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\bin\veilwright.exe"
  ; "Open with" for the kinds the Linux desktop entry lists, without taking
  ; the default action from the user's own program.
  WriteRegStr HKCU "Software\Classes\${PROGID}" "" "${PRODUCT}"
  WriteRegStr HKCU "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\bin\veilwright.exe,0"
  WriteRegStr HKCU "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\bin\veilwright.exe" "%1"'
  WriteRegStr HKCU "Software\Classes\Applications\veilwright.exe\shell\open\command" "" '"$INSTDIR\bin\veilwright.exe" "%1"'
  WriteRegStr HKCU "Software\Classes\Applications\veilwright.exe" "FriendlyAppName" "${PRODUCT}"
  !insertmacro OpenWith ".docx"
  !insertmacro OpenWith ".xlsx"
  !insertmacro OpenWith ".pdf"
  !insertmacro OpenWith ".txt"
!else
  ; No window in this build: the entry opens a console with the command
  ; line's help.
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$SYSDIR\cmd.exe" '/k ""$INSTDIR\bin\veilwright-cli.exe" --help"'
!endif

  WriteRegStr HKCU "${KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${KEY}" "Publisher" "Veilwright"
  WriteRegStr HKCU "${KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "Software\Classes\${PROGID}"
  DeleteRegKey HKCU "Software\Classes\Applications\veilwright.exe"
  !insertmacro NotOpenWith ".docx"
  !insertmacro NotOpenWith ".xlsx"
  !insertmacro NotOpenWith ".pdf"
  !insertmacro NotOpenWith ".txt"
  DeleteRegKey HKCU "${KEY}"
  ; Only what the installer put there: a folder the user added files to stays.
  RMDir /r "$INSTDIR\bin"
  RMDir /r "$INSTDIR\lib"
  RMDir /r "$INSTDIR\licences"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$INSTDIR\LICENSE.txt"
  RMDir "$INSTDIR"
SectionEnd
