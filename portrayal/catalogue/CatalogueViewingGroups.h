#pragma once

#include "portrayal/catalogue/ViewingGroupManager.h"

#include <QList>

class PortrayalCatalogue;

/**
 * The viewing groups that a portrayal catalogue declares, as the viewing-group manager keeps
 * them: named as the catalogue names them and filed under the first display mode that shows
 * them ("Other" for those that no display mode holds, such as the independent mariner
 * selectors). Every group starts on but the data-quality pattern (90010), which covers whole
 * charts and, like the shallow-water pattern, is the mariner's to switch on.
 */
QList<PresentationCore::ViewingGroup> catalogueViewingGroups( const PortrayalCatalogue &catalogue );
