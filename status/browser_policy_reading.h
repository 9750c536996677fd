// Reading the native messaging policies of Chrome and Edge from both hives.
#pragma once

#include "status/browser_policy.h"

#include <vector>

// Chrome's, then Edge's. Reads only; a policy that is absent, or of a type
// the browser does not take for it, counts as not set.
std::vector<BrowserPolicyFacts> ReadBrowserPolicies();
