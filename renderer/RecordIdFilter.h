#pragma once

#include <QList>
#include <QString>

/**
 * The rule filter that selects the features whose "RCID" is one of \a ids,
 * written with the ids ascending.
 *
 * A few ids give "RCID" IN (...). QGIS compares each feature with every id of
 * an IN list, and a chart layer's rules list its features between them, so a
 * redraw of a large cell would compare every feature with every feature. A
 * longer list selects the same features through a map that QGIS builds once
 * per redraw and looks each feature up in:
 * map_exist(from_json('{"7":1,"9":1}'), "RCID"). Both forms select nothing
 * for a feature without an RCID.
 */
QString recordIdFilter( QList<int> ids );

//! Lists of more ids than this are looked up in a map.
constexpr int RecordIdFilterListLimit = 8;
