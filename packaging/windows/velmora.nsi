; The Windows installer: the VST 3 and the CLAP plug-in into the common VST 3
; and CLAP folders, the application and the renderer into Program Files, a
; Start-menu entry, and an
; uninstaller that removes exactly what was installed. Silent with /S.
; Built by packaging/windows/make_installer.sh, which defines VERSION, VST3
; (the bundle folder), CLAP (the plug-in file), STANDALONE, RENDER, LICENSE
; and OUTFILE.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "x64.nsh"
!include "MUI2.nsh"

!define PRODUCT "Velmora"
!define COMPANY "Quenvale"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${COMPANY} ${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${COMPANY}\${PRODUCT}"
BrandingText "${COMPANY} ${PRODUCT} ${VERSION}"

!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Install"
    SetShellVarContext all

    ; The plug-in bundle, whole, where every VST 3 host looks.
    SetOutPath "$COMMONFILES64\VST3"
    File /r "${VST3}"
    SetOutPath "$COMMONFILES64\CLAP"
    File "${CLAP}"

    SetOutPath "$INSTDIR"
    File "${STANDALONE}"
    File "${RENDER}"
    File /oname=LICENSE.txt "${LICENSE}"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Velmora.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Velmora.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext all

    ; The bundle folder is ours alone; the VST3 folder around it is shared.
    RMDir /r "$COMMONFILES64\VST3\Velmora.vst3"
    RMDir "$COMMONFILES64\VST3"
    Delete "$COMMONFILES64\CLAP\Velmora.clap"
    RMDir "$COMMONFILES64\CLAP"

    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$INSTDIR\Velmora.exe"
    Delete "$INSTDIR\velmora-render.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    ; The maker's folder goes too when nothing else of its products is left.
    RMDir "$INSTDIR\.."

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
