// What a start says of the crash dumps beside the executable: the dumps
// written since the start before it, and the incomplete ones it removes.
#pragma once

// Once at the start of every mode, after the line of its command line: one
// line naming each dump written since the previous start of a host in this
// folder (kLogCrashDumpsSincePreviousStart), and one line for each dump whose
// writing never ended and that no process writes any more, which is removed
// (kLogPartialDumpRemoved). The time of this start is kept in the dump
// folder (kDumpHistoryMarkerName), only when that folder exists. Never waits:
// a file another program holds is left for a later start.
void ReportCrashDumpsAtStart();
