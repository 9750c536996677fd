// The two browser families the host serves. Each reads its own host manifest
// from its own registry key and starts the host with its own arguments.
#pragma once

enum class BrowserFamily { Chromium, Firefox };
