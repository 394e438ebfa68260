@echo off
rem Copies the tool where it belongs; /quiet asks nothing.
if not exist "%ProgramFiles%\Tool" mkdir "%ProgramFiles%\Tool"
copy /y readme.txt "%ProgramFiles%\Tool\" >nul
