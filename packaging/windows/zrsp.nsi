; The Windows installer of zrsp and the library, built by scripts/package.sh
; with makensis:
;
;   makensis -DVERSION=1.0.0 -DARCH=x86_64 -DSTAGE=<folder> -DOUTFILE=<setup.exe>
;
; STAGE is the unpacked ZIP's folder; package.sh writes the lists of its
; files as files.nsh (File commands) and unfiles.nsh (Delete commands) beside
; it, so that the uninstaller removes exactly what was installed and nothing
; a user put into the folder.

Unicode true
!if "${ARCH}" == "x86_64"
  Target amd64-unicode
  !define BITS 64
!else
  Target x86-unicode
  !define BITS 32
!endif

!include LogicLib.nsh
!include WinMessages.nsh
!include x64.nsh

!define PRODUCT "ZrStreamParser"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZrStreamParser-${ARCH}"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Name "${PRODUCT} ${VERSION} (${BITS}-bit)"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES${BITS}\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey "LegalCopyright" "the ZrStreamParser maintainers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var PathValue
Var PathOut
Var Entry
Var Index
Var Char

Function .onInit
  !if "${BITS}" == "64"
    ${IfNot} ${RunningX64}
      MessageBox MB_OK|MB_ICONSTOP "This is the 64-bit ${PRODUCT}; use the 32-bit installer on this system." /SD IDOK
      Abort
    ${EndIf}
  !endif
FunctionEnd

; PATH is read with NSIS's string length limit: a value that does not fit
; (or cannot be read) is left exactly as it is, never written back cut off.
Function AddToPath
  ClearErrors
  ReadRegStr $PathValue HKLM "${ENVIRONMENT_KEY}" "Path"
  ${If} ${Errors}
    DetailPrint "PATH could not be read: it is left unchanged; zrsp is in $INSTDIR\bin"
    MessageBox MB_OK|MB_ICONEXCLAMATION "PATH could not be read and was left unchanged. zrsp.exe is in $INSTDIR\bin." /SD IDOK
    Return
  ${EndIf}
  StrLen $0 $PathValue
  StrLen $1 "$INSTDIR\bin"
  IntOp $0 $0 + $1
  IntOp $1 ${NSIS_MAX_STRLEN} - 2
  ${If} $0 >= $1
    DetailPrint "PATH is too long to be changed safely: it is left unchanged; zrsp is in $INSTDIR\bin"
    MessageBox MB_OK|MB_ICONEXCLAMATION "PATH is too long to be changed safely and was left unchanged. zrsp.exe is in $INSTDIR\bin." /SD IDOK
    Return
  ${EndIf}
  Push "$INSTDIR\bin"
  Call FilterPath
  ${If} $PathOut == ""
    StrCpy $PathOut "$INSTDIR\bin"
  ${Else}
    StrCpy $PathOut "$PathOut;$INSTDIR\bin"
  ${EndIf}
  WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $PathOut
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
  SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

; $PathOut = $PathValue without the entries equal to the directory on the
; stack (case does not matter on Windows, nor a trailing backslash) and
; without empty entries.
!macro FILTER_PATH_BODY
  Exch $2
  StrCpy $PathOut ""
  StrCpy $Entry ""
  StrCpy $Index 0
  ${Do}
    StrCpy $Char $PathValue 1 $Index
    ${If} $Char == ";"
    ${OrIf} $Char == ""
      ${If} $Entry != ""
      ${AndIf} $Entry != $2
      ${AndIf} $Entry != "$2\"
        ${If} $PathOut == ""
          StrCpy $PathOut $Entry
        ${Else}
          StrCpy $PathOut "$PathOut;$Entry"
        ${EndIf}
      ${EndIf}
      StrCpy $Entry ""
      ${IfThen} $Char == "" ${|} ${ExitDo} ${|}
    ${Else}
      StrCpy $Entry "$Entry$Char"
    ${EndIf}
    IntOp $Index $Index + 1
  ${Loop}
  Pop $2
!macroend
Function FilterPath
  !insertmacro FILTER_PATH_BODY
FunctionEnd
Function un.FilterPath
  !insertmacro FILTER_PATH_BODY
FunctionEnd

Function un.RemoveFromPath
  ClearErrors
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  ${If} ${Errors}
  ${OrIf} $0 != 1
    Return
  ${EndIf}
  ClearErrors
  ReadRegStr $PathValue HKLM "${ENVIRONMENT_KEY}" "Path"
  ${If} ${Errors}
    DetailPrint "PATH could not be read: remove $INSTDIR\bin from it by hand"
    Return
  ${EndIf}
  StrLen $0 $PathValue
  IntOp $1 ${NSIS_MAX_STRLEN} - 1
  ${If} $0 >= $1
    DetailPrint "PATH is too long to be changed safely: remove $INSTDIR\bin from it by hand"
    Return
  ${EndIf}
  Push "$INSTDIR\bin"
  Call un.FilterPath
  WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $PathOut
  SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

Section "zrsp and the library"
  SetShellVarContext all
  !include "${STAGE}.files.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION} (${BITS}-bit)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "the ZrStreamParser maintainers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  Call AddToPath
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Call un.RemoveFromPath
  !include "${STAGE}.unfiles.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
