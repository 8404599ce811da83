@echo off & setlocal
set kept=C:\Zandorel\removed
set logs=%~dp0
rem Removes the nights of removed players kept more than 90 days ago, for a
rem task of Task Scheduler. The two lines above name the folder given to
rem zwdaily --keep-removed and the folder of clean.log. The task ends with
rem 0, also on a day when no night is that old (1 when the log or the
rem folder could not be opened).
rem A log of more than a megabyte becomes clean.old (the one before goes):
rem the log never grows for ever.
if exist "%logs%\clean.log" for %%f in ("%logs%\clean.log") do if %%~zf GTR 1048576 move /y "%%~f" "%logs%\clean.old" >nul
set status=1
call :clean >>"%logs%\clean.log" 2>&1
exit /b %status%

:clean
echo %DATE% %TIME% nights kept more than 90 days ago in %kept%
rem cd sets the status only when it fails: ver >nul makes it 0 first.
ver >nul
cd /d "%kept%"
if errorlevel 1 goto :eof
set status=0
rem forfiles ends with 1, saying "No files found" on standard error (left out
rem here), when no night is that old; what rd cannot remove goes to the log.
forfiles /d -90 /c "cmd /c if @isdir==TRUE rd /s /q @path 2>&1" 2>nul
echo %DATE% %TIME% done
