/*
 * Hands the caller sole ownership of a new Qt-backed settings object.
 */
#include "ui/DesktopRegionalSettings.h"

#include "ui/QtRegionalSettings.h"

std::unique_ptr<RegionalSettings> desktopRegionalSettings() {
    return std::make_unique<QtRegionalSettings>();
}
