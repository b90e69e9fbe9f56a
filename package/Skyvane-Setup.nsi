; Skyvane's setup program for pilots, built by "./run dist" with makensis:
;   makensis -INPUTCHARSET UTF8 -DSTAGE=<the package's files, laid out as in the zip>
;            -DEARLIER_MENUS=<the sample menus of earlier releases, as they shipped>
;            -DVERSION_TEXT=<Skyvane.exe's version text> -DOUTFILE=<setup program>
;            -DUNINSTALLER_COPY=<where the uninstaller is kept for the release checks>
;            Skyvane-Setup.nsi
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
!include WordFunc.nsh
!include Sections.nsh

!define PUBLISHER "The Skyvane project"
!define UNINSTALL_ROOT "Software\Microsoft\Windows\CurrentVersion\Uninstall"
; The one entry that setup 1.6 b wrote for the whole computer; each folder now has its own,
; "Skyvane (<folder>)", and the old one becomes that of the folder it names.
!define SHARED_ENTRY "Skyvane"
!define ENTRY_PREFIX "Skyvane ("
!define SIMULATOR_KEY "SOFTWARE\Microsoft\Microsoft Games\Flight Simulator\9.0"
!define HOST_WINDOW_CLASS "FS98MAIN"
!define DIRECTOR_MUTEX "Skyvane.Director.SingleInstance"
; Held by setup and uninstaller alike, for all sessions of the computer.
!define SETUP_MUTEX "Global\Skyvane.Setup"
!define UNINSTALLER "Skyvane-Uninstall.exe"
!define FILE_LIST "Skyvane-Uninstall.txt"
!define SAMPLE_MENUS "Quillbar.ini"
!define SAMPLE_MENUS_BESIDE "Quillbar-sample.ini"

; Exit codes beyond NSIS's own (0 done, 2 stopped by an error).
!define EXIT_CANCELLED 1
!define EXIT_NO_SIMULATOR 3
!define EXIT_HOST_RUNNING 4
!define EXIT_BAD_SWITCH 5
!define EXIT_NOTHING_INSTALLED 6
!define EXIT_PROGRAM_RUNNING 7
!define EXIT_ANOTHER_SETUP 8
!define EXIT_NEWER_INSTALLED 9
!define EXIT_NO_RIGHTS 740
!define EXIT_REBOOT_NEEDED 3010

; The version numbers are Skyvane.exe's own, so the two cannot drift apart.
!getdllversion "${STAGE}/Skyvane.exe" SKYVANE_VERSION_
!define /math VERSION_HIGH ${SKYVANE_VERSION_1} << 16
!define /redef /math VERSION_HIGH ${VERSION_HIGH} | ${SKYVANE_VERSION_2}
!define /math VERSION_LOW ${SKYVANE_VERSION_3} << 16
!define /redef /math VERSION_LOW ${VERSION_LOW} | ${SKYVANE_VERSION_4}

Name "Skyvane ${VERSION_TEXT}"
OutFile "${OUTFILE}"
BrandingText "Skyvane ${VERSION_TEXT}"
; Found in .onInit from the simulator's own registry entry, or given with /D=.
InstallDir ""
!uninstfinalize 'cp "%1" "${UNINSTALLER_COPY}"'

VIProductVersion ${SKYVANE_VERSION_1}.${SKYVANE_VERSION_2}.${SKYVANE_VERSION_3}.${SKYVANE_VERSION_4}
VIFileVersion ${SKYVANE_VERSION_1}.${SKYVANE_VERSION_2}.${SKYVANE_VERSION_3}.${SKYVANE_VERSION_4}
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
Var ComponentsChosen
Var Entry
Var Running
Var Newer
Var InstalledVersion

!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING

!define MUI_WELCOMEPAGE_TEXT "$(Welcome)"
!insertmacro MUI_PAGE_WELCOME
; The folder first: the parts installed there are the ones ticked on the next page.
!define MUI_PAGE_CUSTOMFUNCTION_PRE ComposeFolderText
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckChosenFolder
!define MUI_DIRECTORYPAGE_TEXT_TOP "$FolderText"
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "$(FolderLabel)"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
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
; $Entry: this folder's key among the installed programs.
Function ${un}NameEntry
  ${WordReplace} "$INSTDIR" "\" "/" "+" $0
  ; A key's name holds at most 255 characters.
  StrCpy $0 $0 240
  StrCpy $Entry "${UNINSTALL_ROOT}\${ENTRY_PREFIX}$0)"
FunctionEnd

; The language the pilot chose for this folder's setup, else asked for (setup always, the
; uninstaller when none was recorded). Cancel ends with EXIT_CANCELLED, as every Cancel does.
Function ${un}ChooseLanguage
  ReadRegStr $0 HKLM "$Entry" "Installer Language"
  ${If} $0 != ""
    StrCpy $LANGUAGE $0
  ${EndIf}
  ${If} ${Silent}
    Return
  ${EndIf}
  !if "${un}" == "un."
    ${If} $0 != ""
      Return
    ${EndIf}
  !endif
  LangDLL::LangDialog "Skyvane ${VERSION_TEXT}" "Language of the setup / Sprache des Setups" \
      AC ${MUI_LANGDLL_LANGUAGES_CP} ""
  Pop $LANGUAGE
  ${If} $LANGUAGE == "cancel"
    SetErrorLevel ${EXIT_CANCELLED}
    Quit
  ${EndIf}
FunctionEnd

; Without an administrator's rights the registry entry would fail unseen, and the files would
; land in the folder or, under Program Files, in the account's virtual store.
Function ${un}RequireAdministrator
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "Admin"
    MessageBox MB_OK|MB_ICONSTOP "$(NoRights)" /SD IDOK
    SetErrorLevel ${EXIT_NO_RIGHTS}
    Quit
  ${EndIf}
FunctionEnd

; One setup or uninstaller at a time: two at once could leave files without their list. The
; mutex is held until this program ends.
Function ${un}RequireOnlySetup
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_MUTEX}") p .r0 ?e'
  Pop $1
  ${If} $1 == 183 ; ERROR_ALREADY_EXISTS
    MessageBox MB_OK|MB_ICONSTOP "$(AnotherSetup)" /SD IDOK
    SetErrorLevel ${EXIT_ANOTHER_SETUP}
    Quit
  ${EndIf}
FunctionEnd

; $Running: 1 while Skyvane (any copy: it holds its single-instance mutex) or the tesselnet.exe
; of this folder runs. A tesselnet whose file cannot be told counts as this folder's.
Function ${un}FindOwnPrograms
  StrCpy $Running 0
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${DIRECTOR_MUTEX}") p .r0'
  ${If} $0 != 0
    System::Call 'kernel32::CloseHandle(p r0)'
    StrCpy $Running 1
    Return
  ${EndIf}
  System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) p .r1'
  ${If} $1 == -1
  ${OrIf} $1 == 4294967295
    Return
  ${EndIf}
  ; PROCESSENTRY32W, 556 bytes in a 32-bit program.
  System::Call '*(i 556, i, i, p, i, i, i, i, i, &w260) p .r2'
  System::Call 'kernel32::Process32FirstW(p r1, p r2) i .r3'
  ${DoWhile} $3 != 0
    System::Call '*$2(i, i, i .r4, p, i, i, i, i, i, &w260 .r5)'
    ${If} $5 == "tesselnet.exe"
      StrCpy $7 ""
      System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r4) p .r6'
      ${If} $6 != 0
        System::Call 'kernel32::QueryFullProcessImageNameW(p r6, i 0, w .r7, *i ${NSIS_MAX_STRLEN}) i .r8'
        ${IfThen} $8 == 0 ${|} StrCpy $7 "" ${|}
        System::Call 'kernel32::CloseHandle(p r6)'
      ${EndIf}
      ${If} $7 == ""
      ${OrIf} $7 == "$INSTDIR\tesselnet.exe"
        StrCpy $Running 1
        ${Break}
      ${EndIf}
    ${EndIf}
    System::Call 'kernel32::Process32NextW(p r1, p r2) i .r3'
  ${Loop}
  System::Free $2
  System::Call 'kernel32::CloseHandle(p r1)'
FunctionEnd

; Asks the pilot to close the simulator, then Skyvane and tesselnet, until they are closed; when
; the pilot cancels (or in a silent run), ends with EXIT_HOST_RUNNING or EXIT_PROGRAM_RUNNING
; before anything was changed.
Function ${un}RequireClosed
  ${Do}
    FindWindow $0 "${HOST_WINDOW_CLASS}"
    ${If} $0 != 0
      StrCpy $R8 ${EXIT_HOST_RUNNING}
      StrCpy $R9 "$(${un}HostRunning)"
    ${Else}
      Call ${un}FindOwnPrograms
      ${If} $Running == 0
        Return
      ${EndIf}
      StrCpy $R8 ${EXIT_PROGRAM_RUNNING}
      StrCpy $R9 "$(${un}ProgramRunning)"
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$R9" /SD IDCANCEL IDRETRY retry
    ${Break}
    retry:
  ${Loop}
  SetErrorLevel $R8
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

; $Same: 1 when the files $0 and $1 hold the same bytes.
Function ${un}SameBytes
  StrCpy $Same 0
  ClearErrors
  FileOpen $2 $0 r
  ${If} ${Errors}
    Return
  ${EndIf}
  FileOpen $3 $1 r
  ${If} ${Errors}
    FileClose $2
    Return
  ${EndIf}
  FileSeek $2 0 END $4
  FileSeek $3 0 END $5
  ${If} $4 == $5
    FileSeek $2 0 SET
    FileSeek $3 0 SET
    StrCpy $Same 1
    ${Do}
      ClearErrors
      FileReadByte $2 $4
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      FileReadByte $3 $5
      ${If} $4 != $5
        StrCpy $Same 0
        ${Break}
      ${EndIf}
    ${Loop}
  ${EndIf}
  FileClose $2
  FileClose $3
FunctionEnd

; $Same: 1 when the installed menus hold the bytes of a sample that setup shipped, in this
; release or an earlier one: those menus are setup's, not the pilot's.
Function ${un}MenusAreASample
  InitPluginsDir
  SetOutPath "$PLUGINSDIR\samples"
  File "/oname=${SAMPLE_MENUS}" "${STAGE}/Modules/Quillbar.ini"
  File "${EARLIER_MENUS}/*.ini"
  StrCpy $0 "$INSTDIR\Modules\${SAMPLE_MENUS}"
  StrCpy $Same 0
  FindFirst $R0 $R1 "$PLUGINSDIR\samples\*.ini"
  ${DoWhile} $R1 != ""
    StrCpy $1 "$PLUGINSDIR\samples\$R1"
    Call ${un}SameBytes
    ${If} $Same == 1
      ${Break}
    ${EndIf}
    FindNext $R0 $R1
  ${Loop}
  FindClose $R0
  SetOutPath "$TEMP"
FunctionEnd

; $0: 1 when the folder $1 is this one.
Function ${un}IsThisFolder
  StrCpy $0 0
  ${If} $1 == $INSTDIR
  ${OrIf} $1 == "$INSTDIR\"
    StrCpy $0 1
  ${EndIf}
FunctionEnd

; The entry that setup 1.6 b wrote goes when it is this folder's: this folder has its own now.
Function ${un}RetireSharedEntry
  ReadRegStr $1 HKLM "${UNINSTALL_ROOT}\${SHARED_ENTRY}" "InstallLocation"
  Call ${un}IsThisFolder
  ${If} $0 == 1
    DeleteRegKey HKLM "${UNINSTALL_ROOT}\${SHARED_ENTRY}"
  ${EndIf}
FunctionEnd

; Skyvane's entries in the list of installed programs show their folder when there is more
; than one of them, so that the pilot sees which one is removed.
Function ${un}NameEntries
  StrCpy $R1 0
  StrCpy $R0 0
  ${Do}
    EnumRegKey $R2 HKLM "${UNINSTALL_ROOT}" $R0
    ${IfThen} $R2 == "" ${|} ${Break} ${|}
    IntOp $R0 $R0 + 1
    StrCpy $R3 $R2 9
    ${If} $R2 == "${SHARED_ENTRY}"
    ${OrIf} $R3 == "${ENTRY_PREFIX}"
      IntOp $R1 $R1 + 1
    ${EndIf}
  ${Loop}
  StrCpy $R0 0
  ${Do}
    EnumRegKey $R2 HKLM "${UNINSTALL_ROOT}" $R0
    ${IfThen} $R2 == "" ${|} ${Break} ${|}
    IntOp $R0 $R0 + 1
    StrCpy $R3 $R2 9
    ${If} $R2 == "${SHARED_ENTRY}"
    ${OrIf} $R3 == "${ENTRY_PREFIX}"
      ReadRegStr $R4 HKLM "${UNINSTALL_ROOT}\$R2" "DisplayVersion"
      ReadRegStr $R5 HKLM "${UNINSTALL_ROOT}\$R2" "InstallLocation"
      ${If} $R1 > 1
        WriteRegStr HKLM "${UNINSTALL_ROOT}\$R2" "DisplayName" "Skyvane $R4 ($R5)"
      ${Else}
        WriteRegStr HKLM "${UNINSTALL_ROOT}\$R2" "DisplayName" "Skyvane $R4"
      ${EndIf}
    ${EndIf}
  ${Loop}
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
  ; The pilot may have started the simulator or Skyvane while the pages were shown.
  Call RequireClosed
  Call NameEntry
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
  Call RetireSharedEntry
  WriteRegStr HKLM "$Entry" "DisplayName" "Skyvane ${VERSION_TEXT}"
  WriteRegStr HKLM "$Entry" "DisplayVersion" "${VERSION_TEXT}"
  WriteRegStr HKLM "$Entry" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "$Entry" "DisplayIcon" "$INSTDIR\Skyvane.exe"
  WriteRegStr HKLM "$Entry" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "$Entry" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "$Entry" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegStr HKLM "$Entry" "Installer Language" "$LANGUAGE"
  WriteRegDWORD HKLM "$Entry" "NoModify" 1
  WriteRegDWORD HKLM "$Entry" "NoRepair" 1
SectionEnd

Section "$(NameQuillbar)" SecQuillbar
  !insertmacro InstallFile "Modules" "Quillbar.dll" "Modules/Quillbar.dll"
  ; The menus there are the pilot's, unless they are a sample that setup shipped.
  Call MenusAreASample
  ${If} ${FileExists} "$INSTDIR\Modules\${SAMPLE_MENUS}"
  ${AndIf} $Same == 0
    !insertmacro InstallFile "Modules" "${SAMPLE_MENUS_BESIDE}" "Modules/Quillbar.ini"
    StrCpy $KeptMenus 1
    DetailPrint "$(KeptMenus)"
  ${Else}
    !insertmacro InstallFile "Modules" "${SAMPLE_MENUS}" "Modules/Quillbar.ini"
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
  WriteRegDWORD HKLM "$Entry" "EstimatedSize" $R0
  Call NameEntries
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecSkyvane} "$(DescSkyvane)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecQuillbar} "$(DescQuillbar)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecGlimra} "$(DescGlimra)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecTesselnet} "$(DescTesselnet)"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

;--------------------------------
; Setup's start: language, rights, switches, the simulator's folder, what is installed there.

; /COMPONENTS=name,name,...: only these components (Skyvane with Tessel always).
Function ChooseComponentsFromSwitch
  StrCpy $ComponentsChosen 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/COMPONENTS=" $R1
  ${If} ${Errors}
    Return
  ${EndIf}
  StrCpy $ComponentsChosen 1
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

; Selects COMPONENT when the list in the folder names FILE; every component when there is no
; list (nothing installed by setup yet).
!macro PreselectFromList COMPONENT FILE
  StrCpy $ListName "${FILE}"
  Call FindInList
  ${If} $ListFound == 1
  ${OrIfNot} ${FileExists} "$INSTDIR\${FILE_LIST}"
    !insertmacro SelectSection ${COMPONENT}
  ${Else}
    !insertmacro UnselectSection ${COMPONENT}
  ${EndIf}
!macroend

; Run again, setup offers what is installed in the folder, not the parts the pilot left out.
Function PreselectInstalled
  ${If} $ComponentsChosen == 1
    Return
  ${EndIf}
  !insertmacro PreselectFromList ${SecQuillbar} "Modules\Quillbar.dll"
  !insertmacro PreselectFromList ${SecGlimra} "Modules\glimra.dll"
  !insertmacro PreselectFromList ${SecTesselnet} "tesselnet.exe"
FunctionEnd

; $Newer: 1 when the folder's Skyvane.exe is a newer version than this setup's, which
; $InstalledVersion then shows.
Function FindNewerInstalled
  StrCpy $Newer 0
  ClearErrors
  GetDLLVersion "$INSTDIR\Skyvane.exe" $R0 $R1
  ${If} ${Errors}
    Return
  ${EndIf}
  ${If} $R0 == ${VERSION_HIGH}
    ${IfThen} $R1 U> ${VERSION_LOW} ${|} StrCpy $Newer 1 ${|}
  ${ElseIf} $R0 U> ${VERSION_HIGH}
    StrCpy $Newer 1
  ${EndIf}
  ${If} $Newer == 1
    IntOp $R2 $R0 >> 16
    IntOp $R3 $R0 & 0xFFFF
    IntOp $R4 $R1 >> 16
    IntOp $R5 $R1 & 0xFFFF
    StrCpy $InstalledVersion "$R2.$R3.$R4.$R5"
  ${EndIf}
FunctionEnd

Function .onInit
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
  Call NameEntry
  Call ChooseLanguage
  Call RequireAdministrator
  Call RequireOnlySetup
  Call ChooseComponentsFromSwitch
  ${If} ${Silent}
    ${If} $INSTDIR == ""
    ${OrIfNot} ${FileExists} "$INSTDIR\fs9.exe"
      SetErrorLevel ${EXIT_NO_SIMULATOR}
      Quit
    ${EndIf}
    ; With pages, the folder's page warns.
    Call FindNewerInstalled
    ${If} $Newer == 1
      SetErrorLevel ${EXIT_NEWER_INSTALLED}
      Quit
    ${EndIf}
  ${EndIf}
  Call PreselectInstalled
  Call RequireClosed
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
  Call FindNewerInstalled
  ${If} $Newer == 1
    MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "$(NewerInstalled)" IDYES older
    Abort
    older:
  ${EndIf}
  Call PreselectInstalled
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

; This folder's entry goes (and the one of setup 1.6 b, when it names this folder); the others'
; names no longer need their folder when one is left.
Function un.RemoveEntry
  ReadRegStr $1 HKLM "$Entry" "InstallLocation"
  Call un.IsThisFolder
  ${If} $0 == 1
    DeleteRegKey HKLM "$Entry"
  ${EndIf}
  Call un.RetireSharedEntry
  Call un.NameEntries
FunctionEnd

; Run from its copy in the temporary folder, the uninstaller removes its own file here; the
; original may take a moment to end after starting the copy.
Function un.RemoveUninstaller
  SetOutPath "$TEMP"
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
FunctionEnd

; $0: 1 when this folder has an entry in the list of installed programs.
Function un.FindEntry
  ReadRegStr $1 HKLM "$Entry" "InstallLocation"
  Call un.IsThisFolder
  ${If} $0 == 0
    ReadRegStr $1 HKLM "${UNINSTALL_ROOT}\${SHARED_ENTRY}" "InstallLocation"
    Call un.IsThisFolder
  ${EndIf}
FunctionEnd

Function un.onInit
  Call un.NameEntry
  Call un.ChooseLanguage
  Call un.RequireAdministrator
  Call un.RequireOnlySetup
  ${IfNot} ${FileExists} "$INSTDIR\${FILE_LIST}"
    ; Without the list no file is known to be setup's; an entry left for this folder could
    ; otherwise never be removed.
    Call un.FindEntry
    ${If} $0 == 1
      Call un.RemoveEntry
      Call un.RemoveUninstaller
      MessageBox MB_OK|MB_ICONEXCLAMATION "$(un.ListGone)" /SD IDOK
      SetErrorLevel 0
      Quit
    ${EndIf}
    MessageBox MB_OK|MB_ICONSTOP "$(un.NothingInstalled)" /SD IDOK
    SetErrorLevel ${EXIT_NOTHING_INSTALLED}
    Quit
  ${EndIf}
  Call un.RequireClosed
FunctionEnd

Section "Uninstall"
  Call un.RequireClosed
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
    Call un.MenusAreASample
    ${If} $Same == 1
      Delete "$INSTDIR\Modules\${SAMPLE_MENUS}"
    ${Else}
      DetailPrint "$(un.KeptMenus)"
    ${EndIf}
  ${EndIf}
  SetOutPath "$TEMP"
  Delete "$INSTDIR\${FILE_LIST}"
  Call un.RemoveEntry
  Call un.RemoveUninstaller
  ${If} ${RebootFlag}
    DetailPrint "$(un.RebootNeeded)"
    SetErrorLevel ${EXIT_REBOOT_NEEDED}
  ${EndIf}
SectionEnd
