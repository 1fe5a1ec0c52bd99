; The Windows installer: the window and the command line with Qt's DLLs and plugins and the MinGW runtime,
; a Start-menu entry for the window, and an uninstaller. scripts/windows.sh makes it with
;   makensis -DVERSION=1.0.0 -DSTAGE=<staged folder> -DOUTFILE=<installer> installer.nsi
; Silent: km7420t-tool-<version>-win64.exe /S [/D=C:\folder]  (/D last, unquoted, as NSIS wants it).
; A 64-bit installer for the 64-bit programs (it also runs where no 32-bit Windows layer is, as in a
; 64-bit-only wine).
Target amd64-unicode
!include "FileFunc.nsh"
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!ifndef VERSION
!error "VERSION is not defined"
!endif
!ifndef STAGE
!error "STAGE is not defined"
!endif
!ifndef OUTFILE
!define OUTFILE "km7420t-tool-${VERSION}-win64.exe"
!endif

!define PRODUCT "KM7420T Tool"
; As the Debian package's copyright file names the holders.
!define PUBLISHER "KM7420T tool developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\km7420t-tool"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\km7420t-tool"
InstallDirRegKey HKLM "Software\km7420t-tool" "InstallDir"
ShowInstDetails show
ShowUninstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
    SetRegView 64
    SetOutPath "$INSTDIR"
    File /r "${STAGE}/*"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The Start-menu entry for every user: the window, and the uninstaller beside it.
    SetShellVarContext all
    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\km7420t-tool.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"

    WriteRegStr HKLM "Software\km7420t-tool" "InstallDir" "$INSTDIR"
    ; What "Apps" / "Programs and Features" shows: name, publisher, version, icon and size (in KB).
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\km7420t-tool.exe,0"
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetRegView 64
    SetShellVarContext all
    Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"
    ; Only what the installer put there: the files it staged are listed in the uninstaller.
    !include "${STAGE}.files.nsh"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "Software\km7420t-tool"
SectionEnd
