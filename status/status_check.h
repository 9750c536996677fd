// "--status": what a browser would find, read from the registry and the
// product folder. Reads only; changes nothing.
#pragma once

#include <string>

// Writes the report to standard output when there is one, else to the
// console the host was started from, else shows it in a message box and
// writes it to the log. Returns the exit code: 0 when
// everything a browser needs is in place, 1 otherwise.
int RunStatusCheck();

// The report RunStatusCheck writes, for the support archive; logs and shows
// nothing.
std::string StatusReportText();
