// The drawing interface of MemoryLayerBuilder: single primitives collected
// into five layers of its own between begin() and end().

#include "portrayal/instructions/DrawingInstruction.h"
#include "renderer/ChartLayers.h"
#include "renderer/LayerFeatures.h"
#include "renderer/RenderLog.h"
#include "renderer/MemoryLayerBuilder.h"

#include <QFileInfo>
#include <QDir>

#include <qgsapplication.h>
#include <qgsfillsymbol.h>
#include <qgslinesymbol.h>
#include <qgsmarkersymbol.h>
#include <qgsnullsymbolrenderer.h>
#include <qgspallabeling.h>
#include <qgsrulebasedrenderer.h>
#include <qgssinglesymbolrenderer.h>
#include <qgssymbollayerregistry.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>

#include <algorithm>

namespace S101Renderer
{
namespace
{
// A plain function, because addLayerFeatures() takes a function pointer and cannot accept a
// capturing lambda.
void drawingLog( const QString &message )
{
  RenderLog::append( QStringLiteral( "[Drawing] " ), message );
}

// Returns null when QGIS cannot make the layer; the draw methods and end() check for that, so one
// failed layer does not stop the others. The layer has no parent, so it must be deleted by the
// builder or by whoever takes it.
QgsVectorLayer *createDrawingLayer( const QString &name, const QString &geometry, const QStringList &fields )
{
  auto *layer = new QgsVectorLayer( buildMemoryLayerUri( geometry, fields, QStringLiteral( "epsg:4326" ) ), name,
                                    QStringLiteral( "memory" ) );
  if ( !layer->isValid() )
  {
    delete layer;
    return nullptr;
  }
  return layer;
}

QgsGeometry pointGeometry( const QPointF &point )
{
  return QgsGeometry::fromPointXY( QgsPointXY( point.x(), point.y() ) );
}

QgsPolylineXY polyline( const QList<QPointF> &points )
{
  QgsPolylineXY line;
  line.reserve( points.size() );
  for ( const QPointF &point : points )
    line << QgsPointXY( point.x(), point.y() );
  return line;
}
} // namespace

// A repeated call before end() changes nothing, so features already collected survive. A new round
// empties committedLayers(), so the caller must have taken the layers of the last round by then.
void MemoryLayerBuilder::begin()
{
  if ( active )
    return;
  // clear() resets active and the layer pointers, so it has to run before the layers are made and
  // the flag is set.
  clear();
  createLayers();
  active = true;
}

// The field names here must match those the draw methods set and applyStyles() reads, since
// attributes are addressed by name.
void MemoryLayerBuilder::createLayers()
{
  const QString rcid = QStringLiteral( "RCID:integer" );
  const QString nftc = QStringLiteral( "NFTC:integer" );
  pointsLayer = createDrawingLayer( QStringLiteral( "S-101 Points (IRenderer)" ), QStringLiteral( "Point" ), { rcid, nftc } );
  linesLayer = createDrawingLayer( QStringLiteral( "S-101 Lines (IRenderer)" ), QStringLiteral( "LineString" ),
                                   { rcid, nftc, QStringLiteral( "STYLE_ID:string" ), QStringLiteral( "COLOR_TOKEN:string" ) } );
  polygonsLayer = createDrawingLayer( QStringLiteral( "S-101 Polygons (IRenderer)" ), QStringLiteral( "Polygon" ),
                                      { rcid, nftc, QStringLiteral( "FILL_TOKEN:string" ) } );
  symbolsLayer = createDrawingLayer( QStringLiteral( "S-101 Symbols (IRenderer)" ), QStringLiteral( "Point" ),
                                     { rcid, nftc, QStringLiteral( "SYMBOL_ID:string" ) } );
  textLayer = createDrawingLayer( QStringLiteral( "S-101 Text (IRenderer)" ), QStringLiteral( "Point" ),
                                  { rcid, nftc, QStringLiteral( "TEXT:string" ) } );
}

// The feature starts with the layer's fields, without which setting an attribute by name would
// fail. The layer must not be null; each draw method checks it first.
QgsFeature MemoryLayerBuilder::makeFeature( const QgsVectorLayer *layer, const DrawingInstruction &instruction,
                                            const QgsGeometry &geometry ) const
{
  QgsFeature feature( layer->fields() );
  feature.setGeometry( geometry );
  feature.setAttribute( QStringLiteral( "RCID" ), instruction.spatialId );
  feature.setAttribute( QStringLiteral( "NFTC" ), static_cast<int>( instruction.featureTypeCode ) );
  return feature;
}

// Like the other draw methods, it only queues a feature, and ignores calls outside begin() and
// end(). Nothing reaches the layer before end().
void MemoryLayerBuilder::drawPoint( const DrawingInstruction &instruction, const QPointF &point )
{
  if ( !active || !pointsLayer )
    return;
  pendingPoints << makeFeature( pointsLayer, instruction, pointGeometry( point ) );
}

void MemoryLayerBuilder::drawLine( const DrawingInstruction &instruction, const QList<QPointF> &points )
{
  // A line needs at least two points; shorter input is dropped silently.
  if ( !active || !linesLayer || points.size() < 2 )
    return;
  QgsFeature feature = makeFeature( linesLayer, instruction, QgsGeometry::fromPolylineXY( polyline( points ) ) );
  // Empty names are not written, so the attribute stays null and differs from an empty string.
  if ( !instruction.lineStyle.isEmpty() )
    feature.setAttribute( QStringLiteral( "STYLE_ID" ), instruction.lineStyle );
  if ( !instruction.lineColorToken.isEmpty() )
    feature.setAttribute( QStringLiteral( "COLOR_TOKEN" ), instruction.lineColorToken );
  pendingLines << feature;
}

void MemoryLayerBuilder::drawPolygon( const DrawingInstruction &instruction, const QList<QPointF> &outer,
                                      const QList<QList<QPointF>> &inner )
{
  if ( !active || !polygonsLayer || outer.size() < 3 )
    return;
  // The first ring of a QGIS polygon is its outer boundary and the rings after it are holes, so
  // the order matters.
  QgsPolygonXY polygon { polyline( outer ) };
  for ( const QList<QPointF> &ring : inner )
    polygon << polyline( ring );
  QgsFeature feature = makeFeature( polygonsLayer, instruction, QgsGeometry::fromPolygonXY( polygon ) );
  if ( !instruction.fillColorToken.isEmpty() )
    feature.setAttribute( QStringLiteral( "FILL_TOKEN" ), instruction.fillColorToken );
  pendingPolygons << feature;
}

void MemoryLayerBuilder::drawSymbol( const DrawingInstruction &instruction, const QPointF &point )
{
  if ( !active || !symbolsLayer )
    return;
  QgsFeature feature = makeFeature( symbolsLayer, instruction, pointGeometry( point ) );
  // Written even when empty; applyStyles() then makes no rule for it.
  feature.setAttribute( QStringLiteral( "SYMBOL_ID" ), instruction.symbolName );
  pendingSymbols << feature;
}

void MemoryLayerBuilder::drawText( const DrawingInstruction &instruction, const QPointF &point )
{
  if ( !active || !textLayer )
    return;
  QgsFeature feature = makeFeature( textLayer, instruction, pointGeometry( point ) );
  feature.setAttribute( QStringLiteral( "TEXT" ), instruction.text );
  pendingText << feature;
}

// The pending lists stay filled after this call: applyStyles() reads them to decide which layers
// to style, and the next clear() empties them.
void MemoryLayerBuilder::end()
{
  if ( !active )
    return;
  commitFeatures();
  applyStyles();
  active = false;
}

void MemoryLayerBuilder::commitFeatures()
{
  // The order of the pairs is the order of the layers in committedLayers().
  const QList<QPair<QgsVectorLayer *, QList<QgsFeature> *>> targets = {
    { pointsLayer, &pendingPoints },   { linesLayer, &pendingLines }, { polygonsLayer, &pendingPolygons },
    { symbolsLayer, &pendingSymbols }, { textLayer, &pendingText },
  };
  for ( const auto &target : targets )
  {
    QgsVectorLayer *layer = target.first;
    // A layer left out here stays with the builder, and clear() deletes it.
    if ( !layer || target.second->isEmpty() || !layer->dataProvider() )
      continue;
    // A copy, because addLayerFeatures() may change the list it is given and applyStyles() still
    // needs the pending one.
    QgsFeatureList features = *target.second;
    addLayerFeatures( layer, features, drawingLog );
    // The features went straight to the data provider, so the layer has to be told to work out its
    // extent again.
    layer->updateExtents();
    // From here on the layer is the caller's: clear() no longer deletes it.
    builtLayers << layer;
  }
}

void MemoryLayerBuilder::applyStyles()
{
  // Without a symbol folder the layer keeps the renderer QGIS gave it.
  if ( symbolsLayer && !pendingSymbols.isEmpty() && !symbolPath.isEmpty() )
  {
    QStringList ids;
    for ( const QgsFeature &feature : qAsConst( pendingSymbols ) )
    {
      const QString id = feature.attribute( QStringLiteral( "SYMBOL_ID" ) ).toString();
      if ( !id.isEmpty() && !ids.contains( id ) )
        ids << id;
    }
    // Sorting makes the rule order independent of the order in which symbols were drawn.
    std::sort( ids.begin(), ids.end() );
    // The root rule has no symbol and only groups its children, which it owns.
    auto *root = new QgsRuleBasedRenderer::Rule( nullptr );
    QgsSymbolLayerRegistry *registry = QgsApplication::symbolLayerRegistry();
    for ( const QString &id : qAsConst( ids ) )
    {
      // An id without an SVG file gets no rule, so once other ids have rules its features match
      // none and are not drawn.
      const QFileInfo file( QDir( symbolPath ).filePath( id + QStringLiteral( ".svg" ) ) );
      if ( !file.exists() || !file.isFile() || !registry )
        continue;
      QgsSymbolLayer *marker = registry->createSymbolLayer(
        QStringLiteral( "SvgMarker" ), { { QStringLiteral( "name" ), file.filePath() }, { QStringLiteral( "size" ), QStringLiteral( "5" ) } } );
      if ( !marker )
        continue;
      // A quote inside a QGIS expression string is doubled: the id A'B is compared as 'A''B'.
      QString quoted = id;
      quoted.replace( '\'', QLatin1String( "''" ) );
      root->appendChild( new QgsRuleBasedRenderer::Rule( new QgsMarkerSymbol( QgsSymbolLayerList() << marker ), 0, 0,
                                                         QStringLiteral( "\"SYMBOL_ID\" = '%1'" ).arg( quoted ), id ) );
    }
    // With no rule made, nobody has taken the root, so it is deleted here; otherwise the renderer
    // takes it over, and the layer takes the renderer.
    if ( root->children().isEmpty() )
      delete root;
    else
      symbolsLayer->setRenderer( new QgsRuleBasedRenderer( root ) );
  }
  if ( textLayer && !pendingText.isEmpty() )
  {
    // Hides the point markers, so that only the labels show.
    textLayer->setRenderer( new QgsNullSymbolRenderer() );
    QgsPalLayerSettings settings;
    settings.fieldName = QStringLiteral( "TEXT" );
    settings.drawLabels = true;
    QgsTextFormat format;
    format.setFont( QFont( QStringLiteral( "Arial" ) ) );
    format.setSize( 12 );
    format.setColor( Qt::black );
    settings.setFormat( format );
    textLayer->setLabeling( new QgsVectorLayerSimpleLabeling( settings ) );
    // Setting a labeling does not turn labels on by itself.
    textLayer->setLabelsEnabled( true );
  }
  if ( polygonsLayer && !pendingPolygons.isEmpty() )
  {
    // Fill and outline are both invisible; the colour token is only carried in the FILL_TOKEN
    // attribute. The lines below are treated alike, with STYLE_ID and COLOR_TOKEN.
    polygonsLayer->setRenderer( new QgsSingleSymbolRenderer( QgsFillSymbol::createSimple(
      { { QStringLiteral( "color" ), QStringLiteral( "transparent" ) }, { QStringLiteral( "outline_color" ), QStringLiteral( "transparent" ) } } ) ) );
  }
  if ( linesLayer && !pendingLines.isEmpty() )
  {
    linesLayer->setRenderer( new QgsSingleSymbolRenderer( QgsLineSymbol::createSimple(
      { { QStringLiteral( "color" ), QStringLiteral( "transparent" ) }, { QStringLiteral( "width" ), QString::number( 0.4, 'f', 1 ) } } ) ) );
  }
}

// Runs from begin() and from the destructor. The extent and the symbol folder are kept, so both
// can be set before begin().
void MemoryLayerBuilder::clear()
{
  pendingPoints.clear();
  pendingLines.clear();
  pendingPolygons.clear();
  pendingSymbols.clear();
  pendingText.clear();
  noGeometryCounts.clear();
  // Goes through pointers to the members, so that the members themselves become null and no draw
  // method can reach a deleted layer.
  for ( QgsVectorLayer **layer : { &pointsLayer, &linesLayer, &polygonsLayer, &symbolsLayer, &textLayer } )
  {
    // Committed layers belong to the caller, and the lookup compares only their addresses without
    // touching them.
    if ( *layer && !builtLayers.contains( *layer ) )
      delete *layer;
    *layer = nullptr;
  }
  // Must follow the loop, which needs the list to tell committed layers from those to delete.
  builtLayers.clear();
  active = false;
}

// Only stored for extent(); the draw methods do not clip to it.
void MemoryLayerBuilder::setExtent( const QRectF &extent )
{
  currentExtent = extent;
}

QRectF MemoryLayerBuilder::extent() const
{
  return currentExtent;
}

// Read when end() applies the styles, so it takes effect if set at any time before that.
void MemoryLayerBuilder::setSymbolPath( const QString &folder )
{
  symbolPath = folder;
}
} // namespace S101Renderer
