// The main window's selection and query: highlights of features and spatial
// records with zoom, the map query, the coordinate read-out and the node layer.

#include "app/VeskS101MainWin.h"

#include "app/DrawnSymbolHits.h"
#include "app/MapQueryGeometry.h"
#include "app/VeskAttributeTable.h"
#include "renderer/ChartLayers.h"

#include <QLabel>
#include <QTimer>

#include <qgsmapcanvas.h>
#include <qgsmapsettings.h>
#include <qgsmarkersymbol.h>
#include <qgsproject.h>
#include <qgsrubberband.h>
#include <qgssinglesymbolrenderer.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>

#include <cmath>
#include <optional>

namespace
{
/**
 * A closed ring of \a segments + 1 vertices around \a centre, \a radius degrees of longitude
 * across, round on the map; the last equals the first.
 */
QgsPolylineXY circle( const QPointF &centre, double radius, int segments )
{
  // A degree of latitude is drawn longer than a degree of longitude by the stretch factor, so the
  // latitude radius is divided by it. With a stretch of 2, a radius of 0.0003 becomes 0.00015
  // degrees of latitude and the ring looks round. The stretch is taken once, at the centre, which
  // suits small rings.
  const double latitudeRadius = radius / S101Renderer::ChartProjection::latitudeStretch( centre.y() );
  QgsPolylineXY ring;
  ring.reserve( segments + 1 );
  // The loop runs to segments inclusive: 16 segments give 17 vertices, 22.5 degrees apart. The
  // count must be positive, since it divides the angle.
  for ( int k = 0; k <= segments; ++k )
  {
    const double angle = k * 2.0 * M_PI / segments;
    ring << QgsPointXY( centre.x() + radius * std::cos( angle ), centre.y() + latitudeRadius * std::sin( angle ) );
  }
  // Sine and cosine of a full turn carry rounding errors, so the first vertex is copied over the
  // last to close the ring exactly.
  ring.last() = ring.first();
  return ring;
}

// In degrees of longitude, so these circles grow and shrink with the map, unlike the ring around a
// single point, which has a fixed size on the screen.
constexpr double kMultiPointRadius = 0.0003;

//! Diameter of the ring around a selected point, in millimetres: wider than the symbols it circles.
constexpr double kPointRingMillimetres = 9.0;
//! The item data key that marks a band drawn as a ring; the node switch leaves its icon alone.
constexpr int kRingBand = 0;
//! Reach of a query around a point's position and around a drawn symbol, in pixels.
constexpr double kPointReachPixels = 4.0;
constexpr double kSymbolSlackPixels = 1.0;
} // namespace

// Highlights.

QgsRubberBand *VeskS101MainWin::newBand( QgsWkbTypes::GeometryType type, const QColor &color, int width )
{
  // The caller must store the band in highlightBand or extraHighlightBands, because clearHighlight
  // deletes just what it finds there.
  auto *band = new QgsRubberBand( canvas, type );
  band->setColor( color );
  band->setWidth( width );
  // The node switch is read when the band is made; refreshHighlightIcons applies the same icon and
  // size to existing bands when the switch changes.
  band->setIcon( showNodes ? QgsRubberBand::ICON_CIRCLE : QgsRubberBand::ICON_NONE );
  band->setIconSize( showNodes ? 5 : 0 );
  return band;
}

// Moves the primary band to the extra ones so that the next highlightPoint or highlightSurface can
// fill the primary slot. Those methods overwrite the pointer without deleting the old band, which
// would then stay on the canvas out of reach of clearHighlight.
void VeskS101MainWin::keepPrimaryBand()
{
  // A record that was not found leaves no primary band. A null must not enter the list, as its
  // readers use each entry unchecked.
  if ( highlightBand )
    extraHighlightBands << highlightBand;
  highlightBand = nullptr;
}

// Removes the whole highlight. The highlight methods add to what is there or overwrite it, so the
// slots call this before they draw a new selection.
void VeskS101MainWin::clearHighlight()
{
  delete highlightBand;
  highlightBand = nullptr;
  // qDeleteAll frees the bands but leaves their pointers in the list, so the list has to be
  // emptied straight after.
  qDeleteAll( extraHighlightBands );
  extraHighlightBands.clear();
}

void VeskS101MainWin::refreshHighlightIcons()
{
  // Works on a copy of the list, so that prepending the primary band does not also enter it among
  // the extra bands, where it would be deleted twice.
  QList<QgsRubberBand *> bands = extraHighlightBands;
  if ( highlightBand )
    bands.prepend( highlightBand );
  for ( QgsRubberBand *band : qAsConst( bands ) )
  {
    // Bands from newBand carry no such data, and an unset value reads as false, so just the rings
    // of highlightPoint are skipped. Without this test, switching the nodes off would make a
    // selected point's ring vanish.
    if ( band->data( kRingBand ).toBool() )
      continue;
    band->setIcon( showNodes ? QgsRubberBand::ICON_CIRCLE : QgsRubberBand::ICON_NONE );
    band->setIconSize( showNodes ? 5 : 0 );
    band->update();
  }
  if ( canvas )
    canvas->refresh();
}

void VeskS101MainWin::highlightPoint( VeskS101Dataset *dataset, quint32 rcid )
{
  // Expects an empty primary slot. An unknown id leaves the slot as it was, which is null after
  // clearHighlight, and zoomToHighlight then has no band to move to.
  const PointPrimitive *point = dataset ? dataset->points.findPoint( static_cast<int>( rcid ) ) : nullptr;
  if ( !point || !canvas )
    return;
  // A ring of a fixed size on the screen, around the symbol, at every scale.
  highlightBand = new QgsRubberBand( canvas, QgsWkbTypes::PointGeometry );
  highlightBand->setData( kRingBand, true );
  highlightBand->setIcon( QgsRubberBand::ICON_CIRCLE );
  // Millimetres become pixels through the screen resolution: at 96 dots per inch, 9.0 * 96 / 25.4
  // is 34.02, rounded to 34.
  highlightBand->setIconSize( static_cast<int>( std::lround( kPointRingMillimetres * canvas->logicalDpiX() / 25.4 ) ) );
  highlightBand->setColor( QColor( 255, 0, 0 ) );
  highlightBand->setFillColor( Qt::transparent );
  highlightBand->setWidth( 3 );
  highlightBand->setSecondaryStrokeColor( QColor( 255, 255, 255 ) );
  // addPoint takes map coordinates, so the position is projected here. The other highlights hand
  // over degrees together with their reference system, and the band converts them.
  highlightBand->addPoint( projection.toMap( QgsPointXY( point->x, point->y ) ) );
}

// Draws one circle for each member, straight into the extra bands. The primary slot is not
// touched, so several multipoints can be highlighted in a row without keepPrimaryBand.
void VeskS101MainWin::highlightMultiPoint( VeskS101Dataset *dataset, quint32 rcid )
{
  if ( !dataset || !canvas )
    return;
  const QVector<QPointF> members = multiPointMemberPositions( dataset->findMultiPointRecord( static_cast<int>( rcid ) ) );
  for ( const QPointF &member : members )
  {
    QgsRubberBand *band = newBand( QgsWkbTypes::PolygonGeometry, QColor( 255, 255, 0, 180 ), 2 );
    band->setToGeometry( QgsGeometry::fromPolygonXY( { circle( member, kMultiPointRadius, 16 ) } ), S101Renderer::ChartProjection::dataCrs() );
    extraHighlightBands << band;
  }
}

// Fills the primary slot with one line. A missing curve or one without points draws nothing.
void VeskS101MainWin::highlightCurve( VeskS101Dataset *dataset, quint32 rcid )
{
  const CurvePrimitive *curve = dataset ? dataset->curves.findCurve( static_cast<int>( rcid ) ) : nullptr;
  if ( !curve || curve->points.isEmpty() || !canvas )
    return;
  highlightBand = newBand( QgsWkbTypes::LineGeometry, QColor( 0, 255, 255, 255 ), 4 );
  highlightBand->setToGeometry( QgsGeometry::fromPolylineXY( polylineOf( curve->points ) ), S101Renderer::ChartProjection::dataCrs() );
}

// Draws each curve as an extra band of its own. Ids without a usable curve are skipped and the
// rest are still drawn, so a composite curve with a missing part shows its other parts.
void VeskS101MainWin::highlightCurveList( VeskS101Dataset *dataset, const QList<quint32> &rcids )
{
  if ( !dataset || !canvas )
    return;
  // The table's own index keeps the later of two curves with one id, as a fresh index would.
  for ( const quint32 rcid : rcids )
  {
    const CurvePrimitive *curve = dataset->curves.findCurve( static_cast<int>( rcid ) );
    if ( !curve || curve->points.isEmpty() )
      continue;
    QgsRubberBand *band = newBand( QgsWkbTypes::LineGeometry, QColor( 0, 255, 255, 255 ), 4 );
    band->setToGeometry( QgsGeometry::fromPolylineXY( polylineOf( curve->points ) ), S101Renderer::ChartProjection::dataCrs() );
    extraHighlightBands << band;
  }
}

void VeskS101MainWin::highlightSurface( VeskS101Dataset *dataset, quint32 rcid )
{
  const SurfacePrimitive *surface = dataset ? dataset->surfaces.findSurface( static_cast<int>( rcid ) ) : nullptr;
  if ( !surface || surface->outerRing.isEmpty() || !canvas )
    return;
  // The holes are part of the highlight: islands stay unpainted, as the query treats them.
  highlightBand = newBand( QgsWkbTypes::PolygonGeometry, QColor( 255, 0, 0, 80 ), 3 );
  highlightBand->setToGeometry( QgsGeometry::fromPolygonXY( surfacePolygon( *surface ) ), S101Renderer::ChartProjection::dataCrs() );
  // An area larger than the view would wash the whole chart: it is outlined only.
  const QgsRectangle box = highlightBand->asGeometry().boundingBox();
  // The view is the one before any zoom, since callers zoom after this method. One side is enough
  // to exceed it: in a view of 1000 by 800 metres, a box of 300 by 900 is outlined only.
  const QgsRectangle view = canvas->extent();
  if ( box.width() > view.width() || box.height() > view.height() )
  {
    highlightBand->setFillColor( Qt::transparent );
    highlightBand->setStrokeColor( QColor( 255, 0, 0 ) );
  }
}

// Marks a feature by its multipoints if it has some, otherwise by its first spatial association of
// a kind handled below. The dataset must not be null, as the composite branch reads it unchecked,
// and the caller clears the old highlight first.
void VeskS101MainWin::highlightFeature( VeskS101Dataset *dataset, const S101Feature &feature, bool zoom )
{
  // Has three states: true centres the view, false fits it to the highlight, and unset means the
  // feature has no geometry to show, so neither the view nor the remembered mode changes.
  std::optional<bool> centerOnly;
  if ( !feature.multiPointIds.isEmpty() )
  {
    for ( const int id : feature.multiPointIds )
      highlightMultiPoint( dataset, static_cast<quint32>( id ) );
    centerOnly = true;
  }
  else
  {
    for ( const SpatialAssociation &association : feature.spatialAssociations )
    {
      const quint32 id = static_cast<quint32>( association.recordId );
      if ( association.kind == PrimitiveKind::Point )
      {
        highlightPoint( dataset, id );
        centerOnly = true;
      }
      else if ( association.kind == PrimitiveKind::Curve )
      {
        highlightCurve( dataset, id );
        centerOnly = false;
      }
      else if ( association.kind == PrimitiveKind::CompositeCurve )
      {
        // A composite curve without recorded parts yields an empty list and so draws nothing.
        const QList<int> parts = dataset->compositeCurveParts.value( association.recordId );
        QList<quint32> ids;
        for ( const int part : parts )
          ids << static_cast<quint32>( part );
        if ( !ids.isEmpty() )
          highlightCurveList( dataset, ids );
        centerOnly = false;
      }
      else if ( association.kind == PrimitiveKind::Surface )
      {
        highlightSurface( dataset, id );
        centerOnly = false;
      }
      else
      {
        // Passes over kinds not drawn here, multipoint associations among them, and tries the next
        // one. A handled kind reaches the break below, so later associations are not drawn.
        continue;
      }
      break;
    }
  }
  if ( !centerOnly )
    return;
  // zoomToHighlight stores the mode itself. Without a zoom, as after a map query, the mode is
  // stored here, so that a later zoom to this selection treats it the same way.
  if ( zoom )
    zoomToHighlight( *centerOnly );
  else
    highlightCentersOnly = *centerOnly;
}

void VeskS101MainWin::zoomToHighlight( bool centerOnly )
{
  // Remembered for "Zoom to Object" switched on later with this selection.
  highlightCentersOnly = centerOnly;
  if ( !zoomToObject || !canvas )
    return;
  // Gathers both places a highlight can live, so the view covers every band of a selection such as
  // a multipoint or a composite curve.
  QList<QgsRubberBand *> bands = extraHighlightBands;
  if ( highlightBand )
    bands.prepend( highlightBand );
  // A horizontal or vertical line has a box of zero height or width: it still counts. The bands
  // are in map metres.
  QgsRectangle extent;
  bool hasBox = false;
  for ( QgsRubberBand *band : qAsConst( bands ) )
    addExtent( extent, hasBox, band->asGeometry().boundingBox() );
  // Without a band there is nothing to go to, so the view stays where it is.
  if ( !hasBox )
    return;

  // Points keep the current scale and are only centred, since a single position has no size that
  // could set a scale.
  if ( centerOnly )
  {
    canvas->setCenter( extent.center() );
  }
  else
  {
    // A line whose vertices coincide has a box of no size, which gives no scale to fit, so it
    // first gets a small radius, converted from degrees to map metres.
    if ( extent.width() <= 0.0 && extent.height() <= 0.0 )
      extent.grow( kPointHighlightRadius * S101Renderer::ChartProjection::mapMetresPerDegree() );
    // The margin goes on all four sides: a box of 1000 by 200 metres gets 400 and becomes 1800 by
    // 1000. A vertical line has no width, so its height sets the margin.
    const double margin = extent.width() > 0.0 ? 0.4 * extent.width() : 0.4 * extent.height();
    extent.grow( margin );
    // The scale changes: the sounding timer refreshes the thinning for it.
    canvas->setExtent( extent );
  }
  canvas->refresh();
}

// Selection slots.

void VeskS101MainWin::slotClearSelection()
{
  clearHighlight();
}

void VeskS101MainWin::onCatalogClearHighlight()
{
  clearHighlight();
}

void VeskS101MainWin::onCatalogPrimitiveSelected( QString encFilePath, int primitiveKind, quint32 recordId )
{
  VeskS101Dataset *dataset = findDataset( encFilePath );
  // Cleared before the checks, so a selection in a dataset that is not loaded still removes the
  // old highlight.
  clearHighlight();
  if ( !canvas || !dataset )
    return;
  // Kind 0 is a point, 1 a curve and 2 a surface. Another value draws nothing, and the zoom at the
  // end then finds no band.
  if ( primitiveKind == 0 )
  {
    highlightPoint( dataset, recordId );
    zoomToHighlight( true );
    return;
  }
  if ( primitiveKind == 1 )
    highlightCurve( dataset, recordId );
  else if ( primitiveKind == 2 )
    highlightSurface( dataset, recordId );
  zoomToHighlight( false );
}

void VeskS101MainWin::onCatalogMultiprimitivesSelected( QString encFilePath, int primitiveKind, QList<quint32> recordIds )
{
  VeskS101Dataset *dataset = findDataset( encFilePath );
  clearHighlight();
  if ( !canvas || !dataset || recordIds.isEmpty() )
    return;
  if ( primitiveKind == 1 )
  {
    highlightCurveList( dataset, recordIds );
  }
  else if ( primitiveKind == 2 )
  {
    // Each surface fills the primary slot, so it is moved to the extra bands before the next one
    // is drawn.
    for ( const quint32 id : qAsConst( recordIds ) )
    {
      highlightSurface( dataset, id );
      keepPrimaryBand();
    }
  }
  else if ( primitiveKind == 0 )
  {
    // An id names a point record first; only an id without one names a multipoint, drawn once.
    QSet<quint32> multiPointsDrawn;
    for ( const quint32 id : qAsConst( recordIds ) )
    {
      if ( dataset->points.findPoint( static_cast<int>( id ) ) )
      {
        highlightPoint( dataset, id );
        keepPrimaryBand();
      }
      else if ( !multiPointsDrawn.contains( id ) && dataset->findMultiPointRecord( static_cast<int>( id ) ) )
      {
        multiPointsDrawn.insert( id );
        highlightMultiPoint( dataset, id );
      }
    }
  }
}

void VeskS101MainWin::onCatalogFeatureSelected( QString encFilePath, quint32 featureId )
{
  VeskS101Dataset *dataset = findDataset( encFilePath );
  if ( !dataset )
    return;
  const S101Feature *feature = nullptr;
  for ( const S101Feature &candidate : dataset->features )
  {
    if ( static_cast<quint32>( candidate.recordId ) == featureId )
    {
      feature = &candidate;
      break;
    }
  }
  // The table is filled before the canvas is checked, so attributes appear even without a map.
  // With a table present, an unknown id empties it and returns before the current highlight is
  // cleared.
  if ( attributeTable )
  {
    if ( !feature )
    {
      attributeTable->clearTable();
      return;
    }
    attributeTable->showFeature( *feature, encFilePath );
  }
  if ( !feature || !canvas )
    return;
  clearHighlight();
  highlightFeature( dataset, *feature );
}

void VeskS101MainWin::onAttrFeatureHighlightRequested( QString encFilePath, quint32 featureId )
{
  VeskS101Dataset *dataset = findDataset( encFilePath );
  if ( !canvas || !dataset )
    return;
  // The feature is looked up before the old highlight is cleared, so a request that cannot be met
  // leaves the map as it was.
  const S101Feature *feature = dataset->findFeature( static_cast<int>( featureId ) );
  if ( !feature )
    return;
  clearHighlight();
  highlightFeature( dataset, *feature );
}

void VeskS101MainWin::onCatalogMridSelected( QString encFilePath, quint32 multiPointId, QList<quint32> pointIds )
{
  // All members of the multipoint record are circled, whichever point ids come with the selection.
  Q_UNUSED( pointIds )
  VeskS101Dataset *dataset = findDataset( encFilePath );
  clearHighlight();
  if ( !canvas || !dataset )
    return;
  highlightMultiPoint( dataset, multiPointId );
  zoomToHighlight( true );
}

// Coordinate read-out and map query.

void VeskS101MainWin::onMapMouseMoved( QgsPointXY mapPoint )
{
  const QgsPointXY degrees = projection.toDegrees( mapPoint );
  if ( latLabel )
    latLabel->setText( tr( "Lat: %1" ).arg( formatDMS( degrees.y(), true ) ) );
  if ( lonLabel )
    lonLabel->setText( tr( "Lon: %1" ).arg( formatDMS( degrees.x(), false ) ) );
}

void VeskS101MainWin::onQueryMapClicked( QgsPointXY clickPoint, Qt::MouseButton button )
{
  if ( button != Qt::LeftButton || datasets.empty() || !canvas )
    return;
  // The query runs in degrees; four pixels of the screen across, in degrees of longitude, with
  // latitude differences stretched as the map draws them, so that the reach is round on the screen.
  const QgsPointXY mapPoint = projection.toDegrees( clickPoint );
  // Four pixels at 10 map metres each are 40 metres; at 100000 metres per degree that is 0.0004
  // degrees. The lower bound keeps the reach above zero at extreme zoom.
  const double tolerance = std::max( kPointReachPixels * canvas->mapUnitsPerPixel() / S101Renderer::ChartProjection::mapMetresPerDegree(), 1e-9 );
  const QgsMapSettings &mapSettings = canvas->mapSettings();
  // Symbols are tested in screen pixels, so this starts from the click in map coordinates, not
  // from the degrees used for the geometry.
  const QPointF clickPixel = mapSettings.mapToPixel().transform( clickPoint ).toQPointF();
  const QList<QgsMapLayer *> shownLayers = canvas->layers();
  const double stretch = S101Renderer::ChartProjection::latitudeStretch( mapPoint.y() );
  // Latitude differences are scaled to longitude degrees before measuring: with a stretch of 2,
  // 0.0003 degrees north counts as 0.0006 and misses a reach of 0.0004, while 0.0003 east is a
  // hit.
  const auto within = [&]( double x, double y ) { return std::hypot( x - mapPoint.x(), ( y - mapPoint.y() ) * stretch ) <= tolerance; };

  struct Result
  {
    VeskS101Dataset *dataset;
    QString path;
    QSet<quint32> hits;
  };
  QList<Result> results;
  // The dataset drawn on top answers first.
  QStringList order = chartStack.topFirst( canvas->scale() );
  // Datasets that the chart stack does not list at this scale are still queried, after those it
  // does list.
  for ( const auto &entry : datasets )
  {
    if ( !order.contains( entry.first ) )
      order << entry.first;
  }
  for ( const QString &path : qAsConst( order ) )
  {
    VeskS101Dataset *found = findDataset( path );
    if ( !found )
      continue;
    // Where another dataset draws in its place at this scale, this one draws nothing, and so answers nothing.
    const auto clip = clips.find( path );
    if ( clip != clips.end() && !clip->second.area.isNull() && clip->second.area.contains( &mapPoint ) )
      continue;
    VeskS101Dataset &dataset = *found;
    // A point is hit anywhere on the symbol drawn for it, not only near its position.
    QSet<int> onSymbols;
    const auto layers = datasetLayers.find( path );
    for ( const QString &name : { S101Renderer::LayerNames::FeaturePointsPortrayed, S101Renderer::LayerNames::FeaturePoints } )
    {
      auto *layer = layers != datasetLayers.end() ? qobject_cast<QgsVectorLayer *>( layers->second.layer( name ) ) : nullptr;
      // Only layers now on the canvas count, so a symbol on a hidden layer cannot be hit. The
      // feature can still be found by its position below.
      if ( layer && shownLayers.contains( layer ) )
        onSymbols.unite( featuresDrawnAt( *layer, mapSettings, clickPixel, kSymbolSlackPixels ) );
    }
    QSet<quint32> hits;
    for ( const S101Feature &feature : dataset.features )
    {
      // A hit on the symbol settles the matter, and the geometry test is skipped.
      if ( onSymbols.contains( feature.recordId ) )
      {
        hits.insert( static_cast<quint32>( feature.recordId ) );
        continue;
      }
      for ( const SpatialAssociation &association : feature.spatialAssociations )
      {
        bool hit = false;
        switch ( association.kind )
        {
          case PrimitiveKind::Point:
            if ( const PointPrimitive *point = dataset.points.findPoint( association.recordId ) )
              hit = within( point->x, point->y );
            break;
          case PrimitiveKind::MultiPoint:
            for ( const QPointF &member : multiPointMemberPositions( dataset.findMultiPointRecord( association.recordId ) ) )
            {
              if ( within( member.x(), member.y() ) )
              {
                hit = true;
                break;
              }
            }
            break;
          case PrimitiveKind::Curve:
            hit = curveNearPoint( mapPoint, dataset.curves.findCurve( association.recordId ), tolerance, stretch );
            break;
          case PrimitiveKind::CompositeCurve:
            for ( const int part : dataset.compositeCurveParts.value( association.recordId ) )
            {
              const CurvePrimitive *curve = dataset.curves.findCurve( part );
              if ( curve && curveNearPoint( mapPoint, curve, tolerance, stretch ) )
              {
                hit = true;
                break;
              }
            }
            break;
          case PrimitiveKind::Surface:
            // A surface is hit only by a click inside it; the pixel reach given to points and
            // curves does not apply.
            hit = surfaceContainsPoint( mapPoint, dataset.surfaces.findSurface( association.recordId ) );
            break;
          default:
            break;
        }
        if ( hit )
        {
          hits.insert( static_cast<quint32>( feature.recordId ) );
          break;
        }
      }
    }
    // Datasets without hits are left out, so the first entry in the results always has something
    // to list.
    if ( !hits.isEmpty() )
      results << Result { &dataset, path, hits };
  }

  if ( !attributeTable )
    return;
  // An empty query still answers: the highlight goes, and the table receives an empty set for the
  // current dataset in place of the earlier results.
  if ( results.isEmpty() )
  {
    clearHighlight();
    if ( currentDataset )
      attributeTable->showQueryResults( *currentDataset, QSet<quint32>(), currentFilePath, false );
    return;
  }
  // The last argument is false for the first dataset and true for those after it, so three results
  // pass false, true, true.
  for ( int i = 0; i < results.size(); ++i )
    attributeTable->showQueryResults( *results.at( i ).dataset, results.at( i ).hits, results.at( i ).path, i > 0 );

  // The first feature listed is marked on the map; the view stays where the user clicked.
  const QPair<QString, quint32> first = attributeTable->firstListedFeature();
  // The table may name no loaded dataset or feature; the pointers are then null and the old
  // highlight is removed without a new one.
  VeskS101Dataset *dataset = findDataset( first.first );
  const S101Feature *feature = dataset ? dataset->findFeature( static_cast<int>( first.second ) ) : nullptr;
  clearHighlight();
  if ( feature )
    highlightFeature( dataset, *feature, false );
}

// Node layer.

void VeskS101MainWin::slotToggleVertexMarkers( bool checked )
{
  // Set before anything else, because newBand and refreshHighlightIcons read it to choose the
  // icons.
  showNodes = checked;
  if ( checked )
  {
    // The layer is built on first use and kept. Switching off takes it from the canvas only, so
    // switching on again just puts it back at the front of the list, which draws on top.
    if ( !nodeLayer )
    {
      buildNodeLayer();
    }
    else if ( canvas )
    {
      QList<QgsMapLayer *> layers = canvas->layers();
      if ( !layers.contains( nodeLayer ) )
      {
        layers.prepend( nodeLayer );
        canvas->setLayers( layers );
      }
    }
  }
  else if ( nodeLayer && canvas )
  {
    QList<QgsMapLayer *> layers = canvas->layers();
    layers.removeAll( nodeLayer );
    canvas->setLayers( layers );
  }
  refreshHighlightIcons();
}

void VeskS101MainWin::buildNodeLayer()
{
  if ( !canvas )
    return;
  bool anyPoint = false;
  for ( const auto &entry : datasets )
    anyPoint = anyPoint || !entry.second.points.items.empty();
  // nodeLayer stays null here, so the next switch-on tries again, perhaps with other datasets
  // loaded.
  if ( !anyPoint )
    return;

  // nodeFeatures writes attributes by index, so RCID must stay field 0 and DEPTH field 1.
  nodeLayer = new QgsVectorLayer( QStringLiteral( "Point?crs=epsg:4326&field=RCID:integer&field=DEPTH:double" ),
                                  QStringLiteral( "S-101 Nodes" ), QStringLiteral( "memory" ) );
  if ( !nodeLayer->isValid() )
  {
    // The project does not own the layer yet, so it is deleted here.
    delete nodeLayer;
    nodeLayer = nullptr;
    return;
  }

  QgsFeatureList features = nodeFeatures( nodeLayer->fields() );
  if ( nodeLayer->dataProvider() && !features.isEmpty() )
    nodeLayer->dataProvider()->addFeatures( features );
  nodeLayer->updateExtents();

  QgsMarkerSymbol *marker = QgsMarkerSymbol::createSimple( { { QStringLiteral( "name" ), QStringLiteral( "circle" ) },
                                                             { QStringLiteral( "color" ), QStringLiteral( "255,0,255,180" ) },
                                                             { QStringLiteral( "outline_color" ), QStringLiteral( "0,0,0,255" ) },
                                                             { QStringLiteral( "size" ), QStringLiteral( "2" ) },
                                                             { QStringLiteral( "size_unit" ), QStringLiteral( "MM" ) } } );
  nodeLayer->setRenderer( new QgsSingleSymbolRenderer( marker ) );
  nodeLayer->setReadOnly( true );
  // From here the project owns the layer, which is why dropNodeLayer removes it through the
  // project instead of deleting it.
  QgsProject::instance()->addMapLayer( nodeLayer, true, true );

  // Adding a layer to the project may already have put it on the canvas, so the list is checked to
  // avoid entering it twice.
  QList<QgsMapLayer *> layers = canvas->layers();
  if ( !layers.contains( nodeLayer ) )
  {
    layers.prepend( nodeLayer );
    canvas->setLayers( layers );
  }
  canvas->refresh();
}

QgsFeatureList VeskS101MainWin::nodeFeatures( const QgsFields &fields ) const
{
  // The point records of every loaded dataset, in path order.
  QgsFeatureList features;
  for ( const auto &entry : datasets )
  {
    QgsFeatureList own;
    for ( const PointPrimitive &point : entry.second.points.items )
    {
      QgsFeature feature( fields );
      feature.setGeometry( QgsGeometry( new QgsPoint( point.x, point.y ) ) );
      feature.setAttribute( 0, point.id );
      // A point without a finite depth keeps an empty DEPTH instead of a meaningless number.
      if ( std::isfinite( point.z ) )
        feature.setAttribute( 1, point.z );
      own << feature;
    }
    // Nodes are cut away where another dataset draws in this one's place, in step with the area in
    // which the map query ignores it.
    const auto clip = clips.find( entry.first );
    features << ( clip == clips.end() ? own : S101Renderer::clipOutside( own, clip->second.area ) );
  }
  return features;
}

// Discards the layer so that the next switch-on builds it from the datasets then loaded. Calling
// it without a layer does nothing.
void VeskS101MainWin::dropNodeLayer()
{
  if ( !nodeLayer )
    return;
  if ( canvas )
  {
    QList<QgsMapLayer *> layers = canvas->layers();
    if ( layers.removeAll( nodeLayer ) )
      canvas->setLayers( layers );
  }
  // Removal from the project deletes the layer, so it leaves the canvas list first, and the
  // pointer is reset afterwards so that nothing uses the deleted object.
  QgsProject::instance()->removeMapLayer( nodeLayer->id() );
  nodeLayer = nullptr;
}
