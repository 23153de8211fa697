#pragma once

#include <QString>

/**
 * Reads \a text as the value of a real attribute, a decimal number. "nan", "inf" and the like are
 * none: no depth, height or distance is undefined or infinite, so such a value reads as absent
 * (and the integrity check counts it as a value of the wrong type).
 */
bool readRealValue( const QString &text, double &value );
