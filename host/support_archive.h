// "--collect": the support archive. One zip file, in the folder given after
// the switch or else on the desktop, holding the --status report, the
// Windows and browser versions, the engine library's identity, the current
// and previous logs and the newest crash dumps of every version folder, and
// the logs of the host updates' updaters in the temporary folder, with a
// README naming each file taken and each part left out with why. Reads the
// registry only under the product's keys, the browsers' policies and the
// browsers' own version values.
#pragma once

#include "base/argument_vector.h"

// Writes the archive and names its path on standard output when there is
// one, else in a message box; the path also goes to the log. 0 when the
// archive was written, 1 when not (the folder cannot be written: the box or
// the output says why).
int RunCollect(const ArgumentVector& args);
