@echo off
rem Runs every test program of this bundle on Windows, from an elevated console
rem (Run as administrator). JUnit results: results\junit.xml; the last line
rem reads "N passed, M failed". Options: --only NAME[,NAME...], --junit FILE.
setlocal
"%~dp0run-tests.exe" %*
exit /b %ERRORLEVEL%
