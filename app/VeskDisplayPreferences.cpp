/*
 * Keeps the shared preferences in a function-local static, whose initialisation is thread-safe.
 */
#include "app/VeskDisplayPreferences.h"

VeskDisplayPreferences *VeskDisplayPreferences::instance()
{
  static VeskDisplayPreferences preferences;
  return &preferences;
}

VeskDisplayPreferences::~VeskDisplayPreferences() = default;
