@echo off & setlocal
set game=D:\BBS\Zandorel
set logs=%~dp0
rem The daily draw, the roster backup and the purge, for a task of Task
rem Scheduler. The two lines above name the game folder and the folder of
rem daily.log, the next one the programs' folder: as shipped, the one this
rem file is in. To keep removed players, add --keep-removed and their
rem folder to the zwdaily.exe line. Everything zwdaily says goes to
rem daily.log with the date, the time and the status; the task ends with
rem zwdaily's status (1 when the log or the game folder could not be
rem opened).
set zw=%~dp0
rem A log of more than a megabyte becomes daily.old (the one before goes):
rem the log never grows for ever.
if exist "%logs%\daily.log" for %%f in ("%logs%\daily.log") do if %%~zf GTR 1048576 move /y "%%~f" "%logs%\daily.old" >nul
set status=1
call :night >>"%logs%\daily.log" 2>&1
exit /b %status%

:night
echo %DATE% %TIME% zwdaily in %game%
rem cd sets the status only when it fails: ver >nul makes it 0 first.
ver >nul
cd /d "%game%"
if errorlevel 1 goto :eof
"%zw%\zwdaily.exe"
set status=%ERRORLEVEL%
echo %DATE% %TIME% status %status%
