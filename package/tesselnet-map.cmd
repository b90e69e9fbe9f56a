@echo off
rem Quillbar's "Live map" item opens this file, as a menu item cannot give a program
rem its arguments. tesselnet starts in a window of its own and opens the live map in the
rem web browser; when it runs already, the map is only opened. Close its window to stop it.
start "tesselnet" /min "%~dp0tesselnet.exe" --open
