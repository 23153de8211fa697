#pragma once

#include "s101/S101Feature.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <vector>

class PortrayalEngine;
class QgsFeature;
class QgsVectorLayer;
class VeskS101Dataset;

/**
 * A small portrayal catalogue written into a folder: an index, a Day palette
 * of a few colours, three SVG symbols (SQUARE1 with its pivot at the centre,
 * FLARE1 with its pivot at the bottom edge, QUESMRK1) and rules that emit
 * fixed instruction strings, one rule per feature type:
 *
 * | type    | instructions |
 * |---------|--------------|
 * | Square  | SQUARE1 at priority 12 |
 * | Band    | SQUARE1 with scale minimum 50000 |
 * | Light   | FLARE1 rotated 135 degrees, text "Fl R" 7.02 mm right, start-aligned, centred |
 * | Marked  | what Light draws, then SQUARE1 as a second symbol (a marker) |
 * | Named   | text "Name" only, end-aligned, bottom, offset (-3, 2) |
 * | Above   | text "Up" only, centred both ways, 5 mm up |
 * | BandNamed | text "Near" at priority 5, then "Far" at priority 8 with scale minimum 50000 and maximum 10000 |
 * | Huge    | a text of 1,000,000 characters only |
 * | Wreck   | FOULGND1, and the depth-figure symbol SOUNDG13 when it has the attribute "figures" |
 * | Unknown | a symbol the catalogue does not know |
 * | Null    | a null instruction and SQUARE1 |
 * | Nothing | a null instruction alone: the rule draws nothing on purpose |
 * | Peek    | the text "n=<number of Square features of the engine's dataset>" |
 * | Sectored | a light's legs and arc: 25 mm on 45 degrees, 22224 m on 135 degrees (priority 25), the arc between
 *             them in LITRD (not in the palette) with scale minimum 50000, the same arc in the token CH'X; SQUARE1 |
 */
namespace RendererFixture
{
//! Writes the catalogue into \a folder; \a skip names files ("Symbols/", "ColorProfiles/colorProfile.xml") to leave out.
QString writeCatalogue( const QString &folder, const QStringList &skip = {} );

//! An engine set up from \a folder; false when it fails.
bool setUp( PortrayalEngine &engine, const QString &folder );

//! The real Feature Catalogue loaded and \a engine set up from the real Portrayal Catalogue; false, with \a error, when either fails.
bool setUpReal( PortrayalEngine &engine, QString &error );

//! An attribute entry named \a name with the text \a value.
FeatureAttribute attribute( const QString &name, const QString &value );

//! A feature of type \a type on the point record \a pointId, with \a attributes.
S101Feature pointFeature( int recordId, const QString &type, int pointId, const QList<FeatureAttribute> &attributes = {} );

//! Every feature of \a layer, in provider order.
QList<QgsFeature> features( QgsVectorLayer *layer );

//! A chart-layer style case: the record and type code of a feature, a map scale, the labels of the styles that draw it.
struct StyleCase
{
  int rcid;
  int nftc;
  double scale;
  QStringList labels;
};

//! The labels of the styles of \a layer's chart renderer that draw a feature of \a rcid and \a nftc at \a scale.
QStringList styleLabels( QgsVectorLayer *layer, int rcid, int nftc, double scale );
} // namespace RendererFixture
