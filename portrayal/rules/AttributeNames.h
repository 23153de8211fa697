#pragma once

#include <QLatin1String>
#include <QString>

/**
 * Whether the attribute name \a name, case ignored as the feature's attribute index ignores it,
 * is \a lowerName (plain ASCII in lower case). Compares in place: no lower-cased copy of a plain
 * ASCII name, and names of another length are rejected unread.
 */
bool isAttributeNamed( const QString &name, QLatin1String lowerName );
