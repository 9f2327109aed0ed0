/*
 * Passes each civil time straight to the system locale functions, keeping no state between calls.
 */
#include "log/RegionalSettings.h"

#include "os/SystemLocale.h"

std::string SystemRegionalSettings::shortDate(const CivilTime& t) const {
    return systemShortDate(t);
}

std::string SystemRegionalSettings::timeOfDay(const CivilTime& t) const {
    return systemTimeOfDay(t);
}
