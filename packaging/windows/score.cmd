@echo off & setlocal
set game=D:\BBS\Zandorel
set logs=%~dp0
rem The score bulletins after play, for a task of Task Scheduler: zwscore,
rem then zwansi --html when zwscore succeeded (leave out --html when the
rem board has no web page). The two lines above name the game folder and
rem the folder of score.log, the next one the programs' folder: as shipped,
rem the one this file is in. Everything the programs say goes to score.log
rem with the date, the time and the status; the task ends with the
rem programs' status (1 when the log or the game folder could not be
rem opened).
set zw=%~dp0
rem A log of more than a megabyte becomes score.old (the one before goes):
rem the log never grows for ever.
if exist "%logs%\score.log" for %%f in ("%logs%\score.log") do if %%~zf GTR 1048576 move /y "%%~f" "%logs%\score.old" >nul
set status=1
call :night >>"%logs%\score.log" 2>&1
exit /b %status%

:night
echo %DATE% %TIME% zwscore and zwansi in %game%
rem cd sets the status only when it fails: ver >nul makes it 0 first.
ver >nul
cd /d "%game%"
if errorlevel 1 goto :eof
"%zw%\zwscore.exe"
if not errorlevel 1 "%zw%\zwansi.exe" --html
set status=%ERRORLEVEL%
echo %DATE% %TIME% status %status%
