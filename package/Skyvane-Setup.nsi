; Skyvane's setup program for pilots, built by "./run dist" with makensis:
;   makensis -INPUTCHARSET UTF8 -DSTAGE=<the package's files, laid out as in the zip>
;            -DOUTFILE=<setup program> -DUNINSTALLER_COPY=<where the uninstaller is kept for
;            the release checks> Skyvane-Setup.nsi
; Puts the package into Flight Simulator 2004's folder, keeps what is the pilot's, and writes
; Skyvane-Uninstall.txt, the files it installed, which the uninstaller removes and nothing else.
Unicode true
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ManifestDPIAware true
; A module the simulator holds open can be retried or given up, never skipped.
AllowSkipFiles off

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include TextFunc.nsh
!include Sections.nsh

!define VERSION_TEXT "1.6 b"
!define PUBLISHER "The Skyvane project"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Skyvane"
!define SIMULATOR_KEY "SOFTWARE\Microsoft\Microsoft Games\Flight Simulator\9.0"
!define HOST_WINDOW_CLASS "FS98MAIN"
!define UNINSTALLER "Skyvane-Uninstall.exe"
!define FILE_LIST "Skyvane-Uninstall.txt"
!define SAMPLE_MENUS "Quillbar.ini"
!define SAMPLE_MENUS_BESIDE "Quillbar-sample.ini"

; Exit codes beyond NSIS's own (0 done, 1 cancelled by the pilot, 2 stopped by an error).
!define EXIT_NO_SIMULATOR 3
!define EXIT_HOST_RUNNING 4
!define EXIT_BAD_SWITCH 5
!define EXIT_NOTHING_INSTALLED 6

Name "Skyvane ${VERSION_TEXT}"
OutFile "${OUTFILE}"
BrandingText "Skyvane ${VERSION_TEXT}"
; Found in .onInit from the simulator's own registry entry, or given with /D=.
InstallDir ""
!uninstfinalize 'cp "%1" "${UNINSTALLER_COPY}"'

VIProductVersion 1.6.0.2
VIFileVersion 1.6.0.2
VIAddVersionKey /LANG=1033 "ProductName" "Skyvane"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION_TEXT}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION_TEXT}"
VIAddVersionKey /LANG=1033 "FileDescription" "Skyvane ${VERSION_TEXT} setup and uninstall"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

Var SimulatorFound
Var FolderText
Var KeptMenus
Var ListName
Var ListFound
Var ListHandle
Var ListLine
Var Same
Var Switch

!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
!define MUI_LANGDLL_REGISTRY_ROOT HKLM
!define MUI_LANGDLL_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MUI_LANGDLL_REGISTRY_VALUENAME "Installer Language"
!define MUI_LANGDLL_ALWAYSSHOW
!define MUI_LANGDLL_WINDOWTITLE "Skyvane ${VERSION_TEXT}"
!define MUI_LANGDLL_INFO "Language of the setup / Sprache des Setups"

!define MUI_WELCOMEPAGE_TEXT "$(Welcome)"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_PRE ComposeFolderText
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckChosenFolder
!define MUI_DIRECTORYPAGE_TEXT_TOP "$FolderText"
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "$(FolderLabel)"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE ComposeFinishText
!define MUI_FINISHPAGE_TEXT "$(Finished)$KeptMenus"
; Room for the note on kept menus above the check box.
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\Skyvane-Guide.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "$(OpenGuide)"
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "$(UninstallConfirm)"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_RESERVEFILE_LANGDLL

!include "Skyvane-Setup-Texts.nsh"

;--------------------------------
; Shared by setup and uninstaller (each needs its own copy, "un." for the uninstaller).

!macro SharedFunctions un
; Asks the pilot to close the simulator until it is closed; when the pilot cancels (or in a
; silent run), ends with EXIT_HOST_RUNNING before anything was changed.
Function ${un}RequireHostClosed
  ${Do}
    FindWindow $0 "${HOST_WINDOW_CLASS}"
    ${If} $0 == 0
      Return
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(${un}HostRunning)" /SD IDCANCEL IDRETRY retry
    ${Break}
    retry:
  ${Loop}
  SetErrorLevel ${EXIT_HOST_RUNNING}
  Quit
FunctionEnd

; $ListFound: 1 when Skyvane-Uninstall.txt names $ListName.
Function ${un}FindInList
  StrCpy $ListFound 0
  ClearErrors
  FileOpen $ListHandle "$INSTDIR\${FILE_LIST}" r
  ${If} ${Errors}
    Return
  ${EndIf}
  ${Do}
    ClearErrors
    FileRead $ListHandle $ListLine
    ${If} ${Errors}
      ${Break}
    ${EndIf}
    ${TrimNewLines} $ListLine $ListLine
    ${If} $ListLine == $ListName
      StrCpy $ListFound 1
      ${Break}
    ${EndIf}
  ${Loop}
  FileClose $ListHandle
FunctionEnd

; $Same: 1 when the installed menus hold the bytes of the sample this release ships.
Function ${un}MenusAreTheSample
  InitPluginsDir
  SetOutPath "$PLUGINSDIR"
  File "/oname=${SAMPLE_MENUS}" "${STAGE}/Modules/Quillbar.ini"
  StrCpy $Same 0
  ClearErrors
  FileOpen $0 "$INSTDIR\Modules\${SAMPLE_MENUS}" r
  ${If} ${Errors}
    Return
  ${EndIf}
  FileOpen $1 "$PLUGINSDIR\${SAMPLE_MENUS}" r
  ${If} ${Errors}
    FileClose $0
    Return
  ${EndIf}
  FileSeek $0 0 END $2
  FileSeek $1 0 END $3
  ${If} $2 == $3
    FileSeek $0 0 SET
    FileSeek $1 0 SET
    StrCpy $Same 1
    ${Do}
      ClearErrors
      FileReadByte $0 $2
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      FileReadByte $1 $3
      ${If} $2 != $3
        StrCpy $Same 0
        ${Break}
      ${EndIf}
    ${Loop}
  ${EndIf}
  FileClose $0
  FileClose $1
FunctionEnd
!macroend
!insertmacro SharedFunctions ""
!insertmacro SharedFunctions "un."

; Adds $ListName to Skyvane-Uninstall.txt unless it is there: an upgrade or a second run with
; other components adds to what earlier runs installed.
Function RecordInstalled
  Call FindInList
  ${If} $ListFound == 1
    Return
  ${EndIf}
  FileOpen $ListHandle "$INSTDIR\${FILE_LIST}" a
  FileSeek $ListHandle 0 END
  FileWrite $ListHandle "$ListName$\r$\n"
  FileClose $ListHandle
FunctionEnd

; File SOURCE of the package into FOLDER (empty: the simulator's folder) as NAME, recorded.
!macro InstallFile FOLDER NAME SOURCE
  !if "${FOLDER}" == ""
    SetOutPath "$INSTDIR"
    StrCpy $ListName "${NAME}"
  !else
    SetOutPath "$INSTDIR\${FOLDER}"
    StrCpy $ListName "${FOLDER}\${NAME}"
  !endif
  File "/oname=${NAME}" "${STAGE}/${SOURCE}"
  Call RecordInstalled
!macroend

;--------------------------------
; Sections: the components, each installed whole.

Section "-Checks"
  ; The pilot may have started the simulator while the pages were shown.
  Call RequireHostClosed
  SetOutPath "$INSTDIR"
  ${IfNot} ${FileExists} "$INSTDIR\${FILE_LIST}"
    FileOpen $ListHandle "$INSTDIR\${FILE_LIST}" w
    FileWrite $ListHandle "; The files that Skyvane's setup installed in this folder.$\r$\n"
    FileWrite $ListHandle "; ${UNINSTALLER} removes these and nothing else.$\r$\n"
    FileClose $ListHandle
  ${EndIf}
SectionEnd

Section "$(NameSkyvane)" SecSkyvane
  SectionIn RO
  !insertmacro InstallFile "" "Skyvane.exe" "Skyvane.exe"
  !insertmacro InstallFile "" "Skyvane-Guide.txt" "Skyvane-Guide.txt"
  !insertmacro InstallFile "Modules" "Tessel.dll" "Modules/Tessel.dll"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Skyvane ${VERSION_TEXT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION_TEXT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Skyvane.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "$(NameQuillbar)" SecQuillbar
  !insertmacro InstallFile "Modules" "Quillbar.dll" "Modules/Quillbar.dll"
  ${IfNot} ${FileExists} "$INSTDIR\Modules\${SAMPLE_MENUS}"
    !insertmacro InstallFile "Modules" "${SAMPLE_MENUS}" "Modules/Quillbar.ini"
    Return
  ${EndIf}
  ; The menus there are the pilot's, unless they are this very sample.
  Call MenusAreTheSample
  ${If} $Same == 0
    !insertmacro InstallFile "Modules" "${SAMPLE_MENUS_BESIDE}" "Modules/Quillbar.ini"
    StrCpy $KeptMenus 1
    DetailPrint "$(KeptMenus)"
  ${EndIf}
SectionEnd

Section "$(NameGlimra)" SecGlimra
  !insertmacro InstallFile "Modules" "glimra.dll" "Modules/glimra.dll"
SectionEnd

Section "$(NameTesselnet)" SecTesselnet
  !insertmacro InstallFile "" "tesselnet.exe" "tesselnet.exe"
  !insertmacro InstallFile "" "tesselnet-map.cmd" "tesselnet-map.cmd"
SectionEnd

; The size in the list of programs: every file setup has installed here so far.
Section "-Size"
  StrCpy $R0 0
  FileOpen $ListHandle "$INSTDIR\${FILE_LIST}" r
  ${Do}
    ClearErrors
    FileRead $ListHandle $ListLine
    ${If} ${Errors}
      ${Break}
    ${EndIf}
    ${TrimNewLines} $ListLine $ListLine
    ClearErrors
    FileOpen $0 "$INSTDIR\$ListLine" r
    ${IfNot} ${Errors}
      FileSeek $0 0 END $1
      FileClose $0
      IntOp $R0 $R0 + $1
    ${EndIf}
  ${Loop}
  FileClose $ListHandle
  IntOp $R0 $R0 / 1024
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $R0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecSkyvane} "$(DescSkyvane)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecQuillbar} "$(DescQuillbar)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecGlimra} "$(DescGlimra)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecTesselnet} "$(DescTesselnet)"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

;--------------------------------
; Setup's start: language, switches, the simulator's folder, the simulator closed.

; /COMPONENTS=name,name,...: only these components (Skyvane with Tessel always).
Function ChooseComponentsFromSwitch
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/COMPONENTS=" $R1
  ${If} ${Errors}
    Return
  ${EndIf}
  !insertmacro UnselectSection ${SecQuillbar}
  !insertmacro UnselectSection ${SecGlimra}
  !insertmacro UnselectSection ${SecTesselnet}
  StrCpy $R1 "$R1,"
  StrCpy $Switch ""
  StrLen $R2 $R1
  StrCpy $R3 0
  ${DoWhile} $R3 < $R2
    StrCpy $R4 $R1 1 $R3
    IntOp $R3 $R3 + 1
    ${If} $R4 != ","
      StrCpy $Switch "$Switch$R4"
      ${Continue}
    ${EndIf}
    ${Select} $Switch
      ${Case2} "" "skyvane"
      ${Case} "quillbar"
        !insertmacro SelectSection ${SecQuillbar}
      ${Case} "glimra"
        !insertmacro SelectSection ${SecGlimra}
      ${Case} "tesselnet"
        !insertmacro SelectSection ${SecTesselnet}
      ${CaseElse}
        MessageBox MB_OK|MB_ICONSTOP "$(UnknownComponent)" /SD IDOK
        SetErrorLevel ${EXIT_BAD_SWITCH}
        Quit
    ${EndSelect}
    StrCpy $Switch ""
  ${Loop}
FunctionEnd

Function .onInit
  !insertmacro MUI_LANGDLL_DISPLAY
  Call ChooseComponentsFromSwitch
  StrCpy $SimulatorFound 0
  StrCpy $KeptMenus ""
  ${If} $INSTDIR == ""
    ; A folder, written by the simulator's own setup often with a trailing backslash.
    ReadRegStr $0 HKLM "${SIMULATOR_KEY}" "EXE Path"
    ${DoWhile} $0 != ""
      StrCpy $1 $0 1 -1
      ${IfThen} $1 != "\" ${|} ${Break} ${|}
      StrCpy $0 $0 -1
    ${Loop}
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\fs9.exe"
      StrCpy $INSTDIR $0
      StrCpy $SimulatorFound 1
    ${EndIf}
  ${EndIf}
  ${If} ${Silent}
    ${If} $INSTDIR == ""
    ${OrIfNot} ${FileExists} "$INSTDIR\fs9.exe"
      SetErrorLevel ${EXIT_NO_SIMULATOR}
      Quit
    ${EndIf}
  ${EndIf}
  Call RequireHostClosed
FunctionEnd

Function ComposeFolderText
  ${If} $SimulatorFound == 1
    StrCpy $FolderText "$(FolderFound)"
  ${Else}
    StrCpy $FolderText "$(FolderNotFound)"
  ${EndIf}
FunctionEnd

Function CheckChosenFolder
  ${IfNot} ${FileExists} "$INSTDIR\fs9.exe"
    MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "$(NoSimulatorHere)" IDYES insist
    Abort
    insist:
  ${EndIf}
FunctionEnd

Function ComposeFinishText
  ${If} $KeptMenus == 1
    StrCpy $KeptMenus "$\r$\n$\r$\n$(KeptMenus)"
  ${EndIf}
FunctionEnd

;--------------------------------
; The uninstaller: what Skyvane-Uninstall.txt names, of the files this package installs.

!macro RemoveIfListed NAME
  StrCpy $ListName "${NAME}"
  Call un.FindInList
  ${If} $ListFound == 1
    Delete /REBOOTOK "$INSTDIR\${NAME}"
  ${EndIf}
!macroend

Function un.onInit
  !insertmacro MUI_UNGETLANGUAGE
  ${IfNot} ${FileExists} "$INSTDIR\${FILE_LIST}"
    MessageBox MB_OK|MB_ICONSTOP "$(un.NothingInstalled)" /SD IDOK
    SetErrorLevel ${EXIT_NOTHING_INSTALLED}
    Quit
  ${EndIf}
  Call un.RequireHostClosed
FunctionEnd

Section "Uninstall"
  Call un.RequireHostClosed
  !insertmacro RemoveIfListed "Skyvane.exe"
  !insertmacro RemoveIfListed "Skyvane-Guide.txt"
  !insertmacro RemoveIfListed "Modules\Tessel.dll"
  !insertmacro RemoveIfListed "Modules\Quillbar.dll"
  !insertmacro RemoveIfListed "Modules\${SAMPLE_MENUS_BESIDE}"
  !insertmacro RemoveIfListed "Modules\glimra.dll"
  !insertmacro RemoveIfListed "tesselnet.exe"
  !insertmacro RemoveIfListed "tesselnet-map.cmd"
  ; Menus that setup put there go, unless the pilot has changed them since.
  StrCpy $ListName "Modules\${SAMPLE_MENUS}"
  Call un.FindInList
  ${If} $ListFound == 1
    Call un.MenusAreTheSample
    ${If} $Same == 1
      Delete "$INSTDIR\Modules\${SAMPLE_MENUS}"
    ${Else}
      DetailPrint "$(un.KeptMenus)"
    ${EndIf}
  ${EndIf}
  SetOutPath "$TEMP"
  Delete "$INSTDIR\${FILE_LIST}"
  ; The entry goes only when it is this folder's: another folder's install keeps its own.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
  ${OrIf} "$0\" == $INSTDIR
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${EndIf}
  ; Run from its copy in the temporary folder, the uninstaller removes its own file here; the
  ; original may take a moment to end after starting the copy.
  StrCpy $0 0
  ${DoWhile} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    Delete "$INSTDIR\${UNINSTALLER}"
    IntOp $0 $0 + 1
    ${If} $0 >= 50
      Delete /REBOOTOK "$INSTDIR\${UNINSTALLER}"
      ${Break}
    ${EndIf}
    Sleep 100
  ${Loop}
SectionEnd
