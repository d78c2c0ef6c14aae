; Per-user installer of Zentrivo for Windows (NSIS; scripts/package-windows builds it).
; Installs into %LOCALAPPDATA%\Programs\Zentrivo without administrator rights, so that the
; program's own update may replace its files, which a Program Files install would forbid.
; Defines from the command line: VERSION (1.0.0.1), STAGE (the folder to install), OUTFILE,
; ICON (zentrivo.ico), BUILD_DATE (the version block's comments text).
; A 64-bit setup for a 64-bit program (and Wine without its 32-bit half runs it).
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true

!define APP "Zentrivo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${APP}"
VIAddVersionKey /LANG=1033 "CompanyName" "${APP}"
VIAddVersionKey /LANG=1033 "FileDescription" "${APP} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "Comments" "${BUILD_DATE}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Zentrivo developers"

; The place is fixed (one per user): no folder page, so the uninstaller never meets a folder
; the user shares with other files.
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Zentrivo"
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File /r "${STAGE}/*"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\zentrivo.exe" "" "$INSTDIR\zentrivo.exe" 0
    ; Registered for the current user only: "Apps & features" lists it, no rights needed.
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${APP}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zentrivo.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes the program folder (with what updates put there or renamed aside), the shortcut and
; the registration. The user's settings, error log and firmware files live elsewhere and stay.
Section "Uninstall"
    SetShellVarContext current
    Delete "$SMPROGRAMS\${APP}.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ; Only a folder of the program's own name goes whole (an update may have added files).
    StrCpy $0 "$INSTDIR" "" -9
    StrCmp $0 "\${APP}" 0 foreign
    RMDir /r "$INSTDIR"
    Goto done
foreign:
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
done:
SectionEnd
