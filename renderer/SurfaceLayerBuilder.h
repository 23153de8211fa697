#pragma once

#include "renderer/SurfaceStyle.h"

#include <QHash>
#include <QList>
#include <QString>

class QgsFeature;

/**
 * Builds the surface chart layer of one dataset: one polygon per surface record, with its inner
 * rings, label, drawing priority and the catalogue styles its features' portrayal gives it.
 */
class SurfaceLayerBuilder
{
  public:
    /**
     * Cuts every surface of a contained type (depth and land areas) out of each larger surface of
     * the punched type (depth areas) that contains it, largest first; \a typeNames names the NFTC
     * of the features. A punched surface is tested with the holes cut so far, so a surface lying
     * inside an earlier hole is not subtracted again.
     */
    static void punchContainmentHoles( QList<QgsFeature> &features, const QHash<quint16, QString> &typeNames );
};
