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
!define SESSION_MANAGER_KEY "SYSTEM\CurrentControlSet\Control\Session Manager"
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
Var ListNamesSkyvane
Var LockedFile

!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
; The language chosen in .onInit holds for texts only once .onInit has returned: with pages, the
; checks whose refusals the pilot reads run when the window is made.
!define MUI_CUSTOMFUNCTION_GUIINIT CheckOnStart
!define MUI_CUSTOMFUNCTION_UNGUIINIT un.CheckOnStart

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

; $R7: the real, final path of the file $R7 (without 8.3 names, subst drives or junctions);
; "" when the file cannot be opened.
Function ${un}FinalPath
  System::Call 'kernel32::CreateFileW(w R7, i 0, i 7, p 0, i 3, i 0x02000000, p 0) p .R6'
  StrCpy $R7 ""
  ${If} $R6 == -1
  ${OrIf} $R6 == 4294967295
    Return
  ${EndIf}
  System::Call 'kernel32::GetFinalPathNameByHandleW(p R6, w .R7, i ${NSIS_MAX_STRLEN}, i 0) i .R5'
  ${If} $R5 == 0
  ${OrIf} $R5 >= ${NSIS_MAX_STRLEN}
    StrCpy $R7 ""
  ${EndIf}
  System::Call 'kernel32::CloseHandle(p R6)'
FunctionEnd

; $Running: 1 while Skyvane (any copy: it holds its single-instance mutex) or the tesselnet.exe
; of this folder runs, and whenever that cannot be told: a mutex this account may not open (a
; Skyvane of another account), no list of processes, a tesselnet whose file cannot be told.
Function ${un}FindOwnPrograms
  StrCpy $Running 1
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${DIRECTOR_MUTEX}") p .r0 ?e'
  Pop $1
  ${If} $0 != 0
    System::Call 'kernel32::CloseHandle(p r0)'
    Return
  ${EndIf}
  ${IfThen} $1 == 5 ${|} Return ${|} ; ERROR_ACCESS_DENIED
  System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) p .r1'
  ${If} $1 == -1
  ${OrIf} $1 == 4294967295
    Return
  ${EndIf}
  ; Paths compared in their final form: the same file started through another form of the
  ; path is this folder's.
  StrCpy $R7 "$INSTDIR\tesselnet.exe"
  Call ${un}FinalPath
  StrCpy $9 $R7
  ${IfThen} $9 == "" ${|} StrCpy $9 "$INSTDIR\tesselnet.exe" ${|}
  ; PROCESSENTRY32W, 556 bytes in a 32-bit program.
  System::Call '*(i 556, i, i, p, i, i, i, i, i, &w260) p .r2'
  System::Call 'kernel32::Process32FirstW(p r1, p r2) i .r3'
  ${If} $3 != 0
    StrCpy $Running 0
  ${EndIf}
  ${DoWhile} $3 != 0
    System::Call '*$2(i, i, i .r4, p, i, i, i, i, i, &w260 .r5)'
    ${If} $5 == "tesselnet.exe"
      StrCpy $R7 ""
      System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r4) p .r6'
      ${If} $6 != 0
        System::Call 'kernel32::QueryFullProcessImageNameW(p r6, i 0, w .r7, *i ${NSIS_MAX_STRLEN}) i .r8'
        ${IfThen} $8 != 0 ${|} StrCpy $R7 $7 ${|}
        System::Call 'kernel32::CloseHandle(p r6)'
      ${EndIf}
      ${IfThen} $R7 != "" ${|} Call ${un}FinalPath ${|}
      ${If} $R7 == ""
      ${OrIf} $R7 == $9
        StrCpy $Running 1
        ${Break}
      ${EndIf}
    ${EndIf}
    System::Call 'kernel32::Process32NextW(p r1, p r2) i .r3'
  ${Loop}
  System::Free $2
  System::Call 'kernel32::CloseHandle(p r1)'
FunctionEnd

; Asks the pilot to close the simulator, then Skyvane and tesselnet (setup also whatever holds a
; file it would replace), until they are closed; when the pilot cancels (or in a silent run),
; ends with EXIT_HOST_RUNNING or EXIT_PROGRAM_RUNNING before anything was changed.
Function ${un}RequireClosed
  ${Do}
    FindWindow $0 "${HOST_WINDOW_CLASS}"
    ${If} $0 != 0
      StrCpy $R8 ${EXIT_HOST_RUNNING}
      StrCpy $R9 "$(${un}HostRunning)"
    ${Else}
      Call ${un}FindOwnPrograms
      StrCpy $R8 ${EXIT_PROGRAM_RUNNING}
      StrCpy $R9 "$(${un}ProgramRunning)"
      !if "${un}" == ""
        ; What the checks above cannot see (another account's programs, a virus scanner, a
        ; read-only file) is found before anything changes, not half-way through.
        ${If} $Running == 0
          Call FindLockedTarget
          ${IfThen} $LockedFile == "" ${|} Return ${|}
          StrCpy $R9 "$(FileLocked)"
        ${EndIf}
      !else
        ${IfThen} $Running == 0 ${|} Return ${|}
      !endif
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
    ; Every byte read and equal: a read that fails is no match.
    StrCpy $6 $4
    StrCpy $Same 1
    ${DoWhile} $6 > 0
      ClearErrors
      FileReadByte $2 $4
      FileReadByte $3 $5
      ${If} ${Errors}
      ${OrIf} $4 != $5
        StrCpy $Same 0
        ${Break}
      ${EndIf}
      IntOp $6 $6 - 1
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
      ${IfThen} $R4 != "" ${|} StrCpy $R4 " $R4" ${|}
      ${If} $R1 > 1
        WriteRegStr HKLM "${UNINSTALL_ROOT}\$R2" "DisplayName" "Skyvane$R4 ($R5)"
      ${Else}
        WriteRegStr HKLM "${UNINSTALL_ROOT}\$R2" "DisplayName" "Skyvane$R4"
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
  ClearErrors
  ; Made with its first file, so that a run that installs nothing leaves no list.
  ${IfNot} ${FileExists} "$INSTDIR\${FILE_LIST}"
    FileOpen $ListHandle "$INSTDIR\${FILE_LIST}" w
    ${IfNot} ${Errors}
      FileWrite $ListHandle "; The files that Skyvane's setup installed in this folder.$\r$\n"
      FileWrite $ListHandle "; ${UNINSTALLER} removes these and nothing else.$\r$\n"
      FileClose $ListHandle
    ${EndIf}
  ${EndIf}
  ${IfNot} ${Errors}
    FileOpen $ListHandle "$INSTDIR\${FILE_LIST}" a
  ${EndIf}
  ${IfNot} ${Errors}
    FileSeek $ListHandle 0 END
    FileWrite $ListHandle "$ListName$\r$\n"
    FileClose $ListHandle
  ${EndIf}
  ; A file the uninstaller does not know of would stay for good.
  ${If} ${Errors}
    DetailPrint "$(ListNotWritten)"
    Abort
  ${EndIf}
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
  Call RequireNoPendingRestart
  Call RequireClosed
  Call NameEntry
SectionEnd

Section "$(NameSkyvane)" SecSkyvane
  SectionIn RO
  !insertmacro InstallFile "" "Skyvane.exe" "Skyvane.exe"
  !insertmacro InstallFile "" "Skyvane-Guide.txt" "Skyvane-Guide.txt"
  !insertmacro InstallFile "Modules" "Tessel.dll" "Modules/Tessel.dll"
  ClearErrors
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ${If} ${Errors}
    DetailPrint "$(EntryNotWritten)"
    Abort
  ${EndIf}
  Call RetireSharedEntry
  ; The version is written last, once every file is in place; until then a new entry has a
  ; name without one.
  ReadRegStr $0 HKLM "$Entry" "DisplayName"
  ClearErrors
  ${IfThen} $0 == "" ${|} WriteRegStr HKLM "$Entry" "DisplayName" "Skyvane" ${|}
  WriteRegStr HKLM "$Entry" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "$Entry" "DisplayIcon" "$INSTDIR\Skyvane.exe"
  WriteRegStr HKLM "$Entry" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "$Entry" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "$Entry" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegStr HKLM "$Entry" "Installer Language" "$LANGUAGE"
  WriteRegDWORD HKLM "$Entry" "NoModify" 1
  WriteRegDWORD HKLM "$Entry" "NoRepair" 1
  ${If} ${Errors}
    DetailPrint "$(EntryNotWritten)"
    Abort
  ${EndIf}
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

; The size in the list of programs (every file setup has installed here so far) and the version.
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
  ClearErrors
  WriteRegDWORD HKLM "$Entry" "EstimatedSize" $R0
  WriteRegStr HKLM "$Entry" "DisplayVersion" "${VERSION_TEXT}"
  ${If} ${Errors}
    DetailPrint "$(EntryNotWritten)"
    Abort
  ${EndIf}
  Call NameEntries
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecSkyvane} "$(DescSkyvane)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecQuillbar} "$(DescQuillbar)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecGlimra} "$(DescGlimra)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecTesselnet} "$(DescTesselnet)"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

;--------------------------------
; Before anything changes: what would make this run stop half-way, or undo it later.

; Sets $LockedFile to the folder's file NAME when it exists and cannot be opened for writing
; as File opens it.
!macro FindLocked NAME
  ${If} $LockedFile == ""
  ${AndIf} ${FileExists} "$INSTDIR\${NAME}"
    System::Call 'kernel32::CreateFileW(w "$INSTDIR\${NAME}", i 0x40000000, i 1, p 0, i 3, i 0, p 0) p .r0'
    ${If} $0 == -1
    ${OrIf} $0 == 4294967295
      StrCpy $LockedFile "$INSTDIR\${NAME}"
    ${Else}
      System::Call 'kernel32::CloseHandle(p r0)'
    ${EndIf}
  ${EndIf}
!macroend

; $LockedFile: the first file of the chosen components (and of setup's own) that this run would
; replace and cannot; "" when every one can be written.
Function FindLockedTarget
  StrCpy $LockedFile ""
  !insertmacro FindLocked "${FILE_LIST}"
  !insertmacro FindLocked "${UNINSTALLER}"
  !insertmacro FindLocked "Skyvane.exe"
  !insertmacro FindLocked "Skyvane-Guide.txt"
  !insertmacro FindLocked "Modules\Tessel.dll"
  ${If} ${SectionIsSelected} ${SecQuillbar}
    !insertmacro FindLocked "Modules\Quillbar.dll"
    !insertmacro FindLocked "Modules\${SAMPLE_MENUS_BESIDE}"
    ; The pilot's own menus are not replaced.
    Call MenusAreASample
    ${If} $Same == 1
      !insertmacro FindLocked "Modules\${SAMPLE_MENUS}"
    ${EndIf}
  ${EndIf}
  ${If} ${SectionIsSelected} ${SecGlimra}
    !insertmacro FindLocked "Modules\glimra.dll"
  ${EndIf}
  ${If} ${SectionIsSelected} ${SecTesselnet}
    !insertmacro FindLocked "tesselnet.exe"
    !insertmacro FindLocked "tesselnet-map.cmd"
  ${EndIf}
FunctionEnd

; An uninstall that met a file in use left it for Windows to delete at the next restart: a file
; installed now would go then, while the list and the entry say it is there. So setup asks for
; the restart first while Windows holds any such operation on a file in this folder.
Function RequireNoPendingRestart
  ${IfThen} $INSTDIR == "" ${|} Return ${|}
  System::Call 'advapi32::RegOpenKeyExW(p 0x80000002, w "${SESSION_MANAGER_KEY}", i 0, i 0x20019, *p .r0) i .r1'
  ${IfThen} $1 != 0 ${|} Return ${|}
  System::Call 'advapi32::RegQueryValueExW(p r0, w "PendingFileRenameOperations", p 0, p 0, p 0, *i 0 r2) i .r1'
  ${If} $1 != 0
  ${OrIf} $2 == 0
    System::Call 'advapi32::RegCloseKey(p r0)'
    Return
  ${EndIf}
  ; Zeroed, with room for an end the value may lack.
  IntOp $3 $2 + 4
  System::Alloc $3
  Pop $3
  System::Call 'advapi32::RegQueryValueExW(p r0, w "PendingFileRenameOperations", p 0, p 0, p r3, *i r2 r2) i .r1'
  System::Call 'advapi32::RegCloseKey(p r0)'
  StrCpy $4 0
  ${If} $1 != 0
    StrCpy $2 0
  ${EndIf}
  StrLen $8 "$INSTDIR\"
  StrCpy $9 0
  ; Pairs of names, "\??\C:\..." (a target also with "!" before it), each ended by a zero.
  ${DoWhile} $4 < $2
    IntOp $5 $3 + $4
    System::Call 'kernel32::lstrlenW(p r5) i .r6'
    System::Call 'kernel32::lstrcpynW(w .r7, p r5, i ${NSIS_MAX_STRLEN})'
    IntOp $6 $6 + 1
    IntOp $6 $6 * 2
    IntOp $4 $4 + $6
    StrCpy $5 $7 1
    ${IfThen} $5 == "!" ${|} StrCpy $7 $7 "" 1 ${|}
    StrCpy $5 $7 4
    ${IfThen} $5 == "\??\" ${|} StrCpy $7 $7 "" 4 ${|}
    StrCpy $5 $7 $8
    ${If} $5 == "$INSTDIR\"
      StrCpy $9 1
      ${Break}
    ${EndIf}
  ${Loop}
  System::Free $3
  ${If} $9 == 1
    MessageBox MB_OK|MB_ICONSTOP "$(RestartFirst)" /SD IDOK
    SetErrorLevel ${EXIT_REBOOT_NEEDED}
    Quit
  ${EndIf}
FunctionEnd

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
  ${OrIf} $ListNamesSkyvane == 0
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
  ; A list without Skyvane.exe, the first file installed, is one that an earlier setup made
  ; before a run that failed: nothing was chosen in it.
  StrCpy $ListName "Skyvane.exe"
  Call FindInList
  StrCpy $ListNamesSkyvane $ListFound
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
  ${IfThen} ${Silent} ${|} Call CheckOnStart ${|}
FunctionEnd

Function CheckOnStart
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
  Call RequireNoPendingRestart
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
  Call RequireNoPendingRestart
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
  ${IfThen} ${Silent} ${|} Call un.CheckOnStart ${|}
FunctionEnd

Function un.CheckOnStart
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
      Delete /REBOOTOK "$INSTDIR\Modules\${SAMPLE_MENUS}"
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
