// The dump clean-up's Win32 half: removes old crash dumps once a new one is
// written. Which of them stay is chosen in host/dump_cleanup_choice.h.
#pragma once

// Removes from `folder` every dump but `currentDump` (its full path) and the
// kDumpsKept - 1 newest others. Only files named as the handler names dumps
// are touched; folders, links and a dump folder that is itself a link are
// left alone, and a dump that cannot be deleted (another host still writing
// it) stays. Uses no heap, for the crash handler.
void RemoveOldDumps(const wchar_t* folder, const wchar_t* currentDump);
