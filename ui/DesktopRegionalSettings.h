#pragma once
// The desktop's regional settings for programs that have no window of their own (the
// headless driver), so that they write the same error-log lines as the window. The header
// needs no Qt.

#include <memory>

#include "log/RegionalSettings.h"

std::unique_ptr<RegionalSettings> desktopRegionalSettings();
