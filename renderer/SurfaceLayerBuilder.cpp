#include "renderer/SurfaceLayerBuilder.h"

#include "diagnostics/DebugLogger.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartLayers.h"
#include "renderer/GeometryHelpers.h"
#include "renderer/LabelTextFormat.h"
#include "renderer/LayerFeatures.h"
#include "renderer/PointFeatureValues.h"
#include "renderer/RenderLog.h"
#include "renderer/SvgColorizer.h"
#include "renderer/ViewingGroupFilter.h"
#include "s101/S101Feature.h"
#include "s101/VeskS101Dataset.h"

#include <qgsfeature.h>
#include <qgsfeaturerequest.h>
#include <qgsgeometry.h>
#include <qgsgeometrycollection.h>
#include <qgsgeometryengine.h>
#include <qgslinestring.h>
#include <qgspallabeling.h>
#include <qgspoint.h>
#include <qgspolygon.h>
#include <qgsproperty.h>
#include <qgspropertycollection.h>
#include <qgsrectangle.h>
#include <qgsrenderer.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>
#include <qgsrulebasedlabeling.h>
#include <qgstextformat.h>
#include <qgsvectorlayerlabeling.h>
#include <qgsvectorsimplifymethod.h>

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QSizeF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
const QStringList &surfaceFieldSpecs()
{
  static const QStringList specs {
    QStringLiteral( "RCID:integer" ),
    QStringLiteral( "NFTC:integer" ),
    QStringLiteral( "TEXT:string" ),
    QStringLiteral( "PRIORITY:integer" ),
    QStringLiteral( "SCALE_MIN:integer" ),
    QStringLiteral( "SCALE_MAX:integer" ),
    QStringLiteral( "DISPLAY_PLANE:string" ),
    QStringLiteral( "DATASET_ID:string" ),
    QStringLiteral( "ANCHOR_X:double" ),
    QStringLiteral( "ANCHOR_Y:double" ),
    QStringLiteral( "TXT_QUAD:integer" ),
    QStringLiteral( "TXT_OFF_X:double" ),
    QStringLiteral( "TXT_OFF_Y:double" ),
    QStringLiteral( "TXT_WIDTH:double" ),
    QStringLiteral( "TXT_HEIGHT:double" ),
    QStringLiteral( "TXT_FIT_SCALE:double" ),
  };
  return specs;
}

enum SurfaceField
{
  FieldRcid = 0,
  FieldNftc = 1,
  FieldText = 2,
  FieldPriority = 3,
  FieldDatasetId = 7,
  FieldAnchorX = 8,
  FieldAnchorY = 9,
  FieldTextQuadrant = 10,
  FieldTextOffsetX = 11,
  FieldTextOffsetY = 12,
  FieldTextWidth = 13,
  FieldTextHeight = 14,
};

// Work of the containment holes, in vertices handed to GEOS, per vertex of their candidates, and a
// floor for small cells; a test costs as much as this many vertices besides its own.
constexpr qint64 kPunchWorkPerVertex = 16;
constexpr qint64 kPunchWorkSlack = 1 << 20;
constexpr qint64 kPunchTestCost = 64;

bool loggerOn()
{
  return DebugLogger::instance()->isEnabled();
}

//! A ring as QGIS points, regularised when it was digitised as a circle.
QgsPolylineXY surfaceRing( const QVector<QPointF> &points )
{
  const QgsPolylineXY ring = toPolylineXY( points );
  QgsPolylineXY regular;
  if ( regulariseNearCircle( ring, regular, NEAR_CIRCLE_SPREAD_LIMIT ) )
    return regular;
  return ring;
}

/**
 * A point of the polygon \a geometry (its first part), on the horizontal through the middle of its
 * box, in the middle of the widest stretch that lies inside: found from the rings' vertices alone,
 * without handing the geometry to GEOS. Null for anything else than straight-edged polygons.
 */
QgsGeometry insidePoint( const QgsGeometry &geometry )
{
  const QgsAbstractGeometry *shape = geometry.constGet();
  if ( const auto *parts = qgsgeometry_cast<const QgsGeometryCollection *>( shape ) )
    shape = parts->numGeometries() > 0 ? parts->geometryN( 0 ) : nullptr;
  const auto *polygon = qgsgeometry_cast<const QgsCurvePolygon *>( shape );
  if ( !polygon || !polygon->exteriorRing() )
    return QgsGeometry();

  const QgsRectangle box = polygon->boundingBox();
  const double y = ( box.yMinimum() + box.yMaximum() ) / 2.0;
  std::vector<double> crossings;
  for ( int r = 0; r <= polygon->numInteriorRings(); ++r )
  {
    const auto *ring = qgsgeometry_cast<const QgsLineString *>( r == 0 ? polygon->exteriorRing() : polygon->interiorRing( r - 1 ) );
    if ( !ring )
      return QgsGeometry();
    const double *xs = ring->xData();
    const double *ys = ring->yData();
    for ( int i = 1; i < ring->numPoints(); ++i )
    {
      // Half-open: a vertex on the line counts for one of its two edges only.
      if ( ( ys[i - 1] > y ) == ( ys[i] > y ) )
        continue;
      const double x = xs[i - 1] + ( y - ys[i - 1] ) * ( xs[i] - xs[i - 1] ) / ( ys[i] - ys[i - 1] );
      // Sorting needs numbers that compare: a ring with NaNs or infinities gives no point.
      if ( !std::isfinite( x ) )
        return QgsGeometry();
      crossings.push_back( x );
    }
  }
  if ( crossings.size() < 2 )
    return QgsGeometry();
  std::sort( crossings.begin(), crossings.end() );
  double widest = -1.0;
  double x = 0.0;
  for ( std::size_t i = 0; i + 1 < crossings.size(); i += 2 )
  {
    if ( crossings[i + 1] - crossings[i] > widest )
    {
      widest = crossings[i + 1] - crossings[i];
      x = ( crossings[i] + crossings[i + 1] ) / 2.0;
    }
  }
  return QgsGeometry( std::make_unique<QgsPoint>( x, y ) );
}

//! The size of \a text, lines split at line feeds, in millimetres on screen in \a format.
QSizeF textSize( const QString &text, const QgsTextFormat &format )
{
  // Measured large and scaled, so that the screen's resolution does not matter.
  constexpr int kPixels = 256;
  QFont font = format.font();
  font.setPixelSize( kPixels );
  const QFontMetricsF metrics( font );
  const QStringList lines = text.split( QLatin1Char( '\n' ) );
  double widest = 0.0;
  for ( const QString &line : lines )
    widest = std::max( widest, metrics.horizontalAdvance( line ) );
  const double millimetresPerPixel = format.size() * 25.4 / 72.0 / kPixels;
  return QSizeF( widest * millimetresPerPixel, metrics.height() * lines.size() * format.lineHeight() * millimetresPerPixel );
}

//! The surfaces drawn at an anchor: those with a centroid symbol and those with a text.
QSet<int> anchoredSurfaceIds( const SurfacePortrayal &portrayal )
{
  QSet<int> anchored;
  for ( const SurfaceStyle &style : portrayal.styles )
  {
    if ( !style.centroidSymbols.isEmpty() )
      anchored.unite( style.spatialIds );
  }
  for ( auto it = portrayal.labels.constBegin(); it != portrayal.labels.constEnd(); ++it )
  {
    if ( !it.value().text.isEmpty() )
      anchored.insert( it.key() );
  }
  return anchored;
}

//! Type code -> type name of the features that have a surface: the dataset's FTCS names as the features carry them.
QHash<quint16, QString> surfaceTypeNames( const VeskS101Dataset &dataset, const QList<qsizetype> &featureIndices )
{
  QHash<quint16, QString> names;
  for ( const qsizetype index : featureIndices )
  {
    if ( index < 0 || static_cast<std::size_t>( index ) >= dataset.features.size() )
      continue;
    const S101Feature &feature = dataset.features[static_cast<std::size_t>( index )];
    if ( !names.contains( feature.typeCode ) )
      names.insert( feature.typeCode, feature.typeName );
  }
  return names;
}
} // namespace

SurfaceLayerBuilder::SurfaceLayerBuilder( PortrayalEngine *engine, const ColorProfile *colorProfile,
                                          const S101Renderer::LayerBuildOptions &options )
  : options( options )
  , engine( engine )
  , colorProfile( colorProfile )
{
}

SurfaceLayerBuilder::~SurfaceLayerBuilder() = default;

SvgColorizer *SurfaceLayerBuilder::svgColorizer()
{
  if ( !colorizer && colorProfile )
    colorizer = std::make_unique<SvgColorizer>( colorProfile );
  return colorizer.get();
}

QgsVectorLayer *SurfaceLayerBuilder::buildSurfaceLayer( const VeskS101Dataset &dataset, const QHash<int, quint16> &surfaceTypeCodes,
                                                        const QList<qsizetype> &featureIndices )
{
  QElapsedTimer total;
  total.start();

  const QString uri = buildMemoryLayerUri( QStringLiteral( "Polygon" ), surfaceFieldSpecs(), QStringLiteral( "epsg:4326" ) );
  auto layer = std::make_unique<QgsVectorLayer>( uri, S101Renderer::LayerNames::Surfaces, QStringLiteral( "memory" ) );
  if ( !layer->isValid() || !layer->dataProvider() )
    return nullptr;

  TextStyle labelStyle;
  labelStyle.fontColorToken = QStringLiteral( "CHBLK" );
  labelStyle.fontSize = 12.0;
  labelStyle.serif = false;
  labelStyle.weight = 1;
  labelStyle.italic = false;
  labelStyle.alignHorizontal = 1;
  labelStyle.alignVertical = 1;

  const QHash<quint16, QString> typeNames = surfaceTypeNames( dataset, featureIndices );
  QSet<quint16> typeCodes;
  for ( auto it = typeNames.constBegin(); it != typeNames.constEnd(); ++it )
    typeCodes.insert( it.key() );
  SurfaceStyleCollector collector( typeCodes );
  const SurfacePortrayal &portrayal = collector.portrayal;
  if ( engine )
  {
    collectSurfaceStyles( dataset, featureIndices, collector );
    // The style of the first label, in surface id order, that says anything of its own.
    for ( const SurfaceLabel &label : portrayal.labels )
    {
      if ( label.style.fontSize > 0.0 || !label.style.fontColorToken.isEmpty() )
      {
        labelStyle = label.style;
        break;
      }
    }
  }

  QList<QgsFeature> features;
  buildSurfaceFeatures( dataset, surfaceTypeCodes, portrayal.labels, layer.get(), features );
  if ( features.isEmpty() )
    return nullptr;

  QElapsedTimer step;
  step.start();
  punchContainmentHoles( features, typeNames );
  if ( loggerOn() )
    DebugLogger::instance()->log( LogLevel::Info, "render", "[PERF]   punchContainmentHoles    : %lldms\n", step.elapsed() );

  // Anchors on the final (punched) geometry, and there the scales up to which the texts fit.
  const QSet<int> anchored = anchoredSurfaceIds( portrayal );
  const QgsTextFormat textFormat = labelTextFormat( labelStyle, colorProfile, true );
  for ( QgsFeature &feature : features )
  {
    const int rcid = feature.attribute( FieldRcid ).toInt();
    const QVariant text = feature.attribute( FieldText );
    if ( !text.isNull() )
    {
      const QSizeF size = textSize( text.toString(), textFormat );
      feature.setAttribute( FieldTextWidth, size.width() );
      feature.setAttribute( FieldTextHeight, size.height() );
    }
    if ( anchored.contains( rcid ) )
      setSurfaceAnchor( feature );
    const auto priority = portrayal.priorities.constFind( rcid );
    if ( priority != portrayal.priorities.constEnd() )
      feature.setAttribute( FieldPriority, priority.value() );
    else
    {
      const QVariant nftc = feature.attribute( FieldNftc );
      const QString name = nftc.isNull() ? QString() : typeNames.value( static_cast<quint16>( nftc.toInt() ) );
      feature.setAttribute( FieldPriority, SurfaceTypeRole::fallbackPriority( name ) );
    }
  }

  step.restart();
  S101Renderer::addLayerFeatures( layer.get(), features, surfaceLayerLog );
  if ( loggerOn() )
    DebugLogger::instance()->log( LogLevel::Info, "render", "[PERF]   addFeatures(surfaces)    : %lldms  (%d features)\n",
                                  step.elapsed(), static_cast<int>( features.size() ) );
  layer->updateExtents();

  if ( engine )
  {
    // Also when nothing was gathered (every group switched off): surfaces that no rule styles stay
    // invisible rather than take QGIS's default fill.
    step.restart();
    applySurfaceRenderer( layer.get(), portrayal.styles, portrayal.nullInstructionNftcs );
    if ( loggerOn() )
      DebugLogger::instance()->log( LogLevel::Info, "render", "[PERF]   applySurfaceRenderer     : %lldms\n", step.elapsed() );
    if ( !portrayal.labels.isEmpty() )
    {
      step.restart();
      applySurfaceLabeling( layer.get(), labelStyle, QStringLiteral( "TEXT" ) );
      if ( loggerOn() )
        DebugLogger::instance()->log( LogLevel::Info, "render", "[PERF]   applySurfaceLabeling     : %lldms\n", step.elapsed() );
    }
  }

  if ( QgsFeatureRenderer *renderer = layer->renderer() )
  {
    renderer->setOrderBy( QgsFeatureRequest::OrderBy( { QgsFeatureRequest::OrderByClause( QStringLiteral( "PRIORITY" ), true ) } ) );
    renderer->setOrderByEnabled( true );
  }
  layer->setSimplifyMethod( QgsVectorSimplifyMethod() );
  layer->setReadOnly( true );

  if ( loggerOn() )
    DebugLogger::instance()->log( LogLevel::Info, "render", "[PERF] buildSurfaceLayer : total=%lldms  features=%d\n",
                                  total.elapsed(), static_cast<int>( featureIndices.size() ) );
  return layer.release();
}

void SurfaceLayerBuilder::collectSurfaceStyles( const VeskS101Dataset &dataset, const QList<qsizetype> &featureIndices,
                                                SurfaceStyleCollector &collector )
{
  portrayalNs = 0;
  referencedCurveRecords.clear();
  if ( !engine )
    return;

  qint64 luaNs = 0;
  int calls = 0;
  QElapsedTimer timer;
  for ( const qsizetype index : featureIndices )
  {
    if ( index < 0 || static_cast<std::size_t>( index ) >= dataset.features.size() )
      continue;
    const S101Feature &feature = dataset.features[static_cast<std::size_t>( index )];
    QList<DrawingInstruction> instructions;
    timer.start();
    const bool built = engine->buildSurfaceDrawInstructions( feature, instructions );
    // Summed in nanoseconds: most calls take less than a millisecond.
    luaNs += timer.nsecsElapsed();
    ++calls;
    if ( !built )
    {
      logPortrayalGap( *engine, feature, QStringLiteral( "buildSurfaceDrawInstructions" ), feature.surfaceRefs.isEmpty(), surfaceLayerLog );
      continue;
    }
    options.removeHiddenInstructions( instructions );
    collector.add( feature.typeCode, instructions );
    for ( const DrawingInstruction &instruction : qAsConst( instructions ) )
    {
      if ( instruction.primitive == PrimitiveKind::Curve )
        referencedCurveRecords.append( { feature.typeCode, instruction } );
    }
  }

  portrayalNs = luaNs;
  if ( loggerOn() )
    DebugLogger::instance()->log( LogLevel::Info, "render", "[PERF] collectSurfaceStyles (Lua) : total=%lldms  calls=%d  avg=%.1fms/feat\n",
                                  luaNs / 1000000, calls, calls > 0 ? luaNs / 1e6 / calls : 0.0 );
}

void SurfaceLayerBuilder::buildSurfaceFeatures( const VeskS101Dataset &dataset, const QHash<int, quint16> &surfaceTypeCodes,
                                                const QMap<int, SurfaceLabel> &labels, const QgsVectorLayer *layer,
                                                QList<QgsFeature> &features ) const
{
  const QgsFields fields = layer->fields();
  features.reserve( features.size() + static_cast<int>( dataset.surfaces.items.size() ) );
  for ( const SurfacePrimitive &surface : dataset.surfaces.items )
  {
    if ( surface.outerRing.size() <= 3 )
      continue;
    // A ring that encloses nothing draws nothing, and GEOS would spend its time on it.
    if ( isDegenerateRing( surface.outerRing ) )
    {
      surfaceLayerLog( QStringLiteral( "SRID %1: outer ring with fewer than 3 distinct points or no area, not drawn" ).arg( surface.id ) );
      continue;
    }
    QgsPolygonXY polygon;
    polygon.reserve( 1 + static_cast<int>( surface.innerRings.size() ) );
    polygon.append( surfaceRing( surface.outerRing ) );
    int degenerateHoles = 0;
    for ( const QVector<QPointF> &inner : surface.innerRings )
    {
      if ( inner.size() <= 3 )
        continue;
      if ( isDegenerateRing( inner ) )
        ++degenerateHoles;
      else
        polygon.append( surfaceRing( inner ) );
    }
    if ( degenerateHoles > 0 )
      surfaceLayerLog( QStringLiteral( "SRID %1: %2 inner rings with fewer than 3 distinct points or no area left out" )
                         .arg( surface.id )
                         .arg( degenerateHoles ) );
    // Made valid once here: GEOS then never meets a broken ring again, neither in the holes
    // below nor in the labelling, the clip or the anchors.
    const QgsGeometry geometry = validSurface( QgsGeometry::fromPolygonXY( polygon ) );
    if ( geometry.isNull() || geometry.isEmpty() )
      continue;

    QgsFeature feature( fields );
    feature.setGeometry( geometry );
    feature.setAttribute( FieldRcid, surface.id );
    const quint16 code = surfaceTypeCodes.value( surface.id, 0 );
    if ( code != 0 )
      feature.setAttribute( FieldNftc, static_cast<int>( code ) );
    const auto label = labels.constFind( surface.id );
    if ( label != labels.constEnd() && !label.value().text.isEmpty() )
    {
      const TextStyle &style = label.value().style;
      feature.setAttribute( FieldText, label.value().text );
      feature.setAttribute( FieldTextQuadrant, labelQuadrant( horizontalAlignmentName( style.alignHorizontal ),
                                                             verticalAlignmentName( style.alignVertical ) ) );
      // Millimetres; QGIS counts y downwards.
      feature.setAttribute( FieldTextOffsetX, style.offsetX );
      feature.setAttribute( FieldTextOffsetY, -style.offsetY );
    }
    if ( !options.datasetId.isEmpty() )
      feature.setAttribute( FieldDatasetId, options.datasetId );
    features.append( feature );
  }
}

void SurfaceLayerBuilder::punchContainmentHoles( QList<QgsFeature> &features, const QHash<quint16, QString> &typeNames )
{
  if ( features.size() < 2 )
    return;

  struct Candidate
  {
    int position = 0;
    bool punched = false;
    QgsRectangle box;
    double area = 0.0;
    //! A point inside the surface, made when first needed.
    QgsGeometry interiorPoint;
    bool interiorPointMade = false;
    int vertices = 0;
    //! GEOS failed on it once: an invalid surface fails again every time.
    bool broken = false;
  };
  std::vector<Candidate> candidates;
  const int nftcField = features.first().fields().lookupField( QStringLiteral( "NFTC" ) );
  for ( int i = 0; i < features.size(); ++i )
  {
    const QgsFeature &feature = features.at( i );
    const QVariant nftc = feature.attribute( nftcField );
    if ( nftc.isNull() )
      continue;
    const QString typeName = typeNames.value( static_cast<quint16>( nftc.toInt() ) );
    if ( !SurfaceTypeRole::isContained( typeName ) )
      continue;
    const QgsGeometry geometry = feature.geometry();
    if ( geometry.isNull() || geometry.isEmpty() )
      continue;
    Candidate candidate;
    candidate.position = i;
    candidate.punched = SurfaceTypeRole::isPunched( typeName );
    candidate.box = geometry.boundingBox();
    candidate.area = candidate.box.width() * candidate.box.height();
    candidate.vertices = geometry.constGet()->nCoordinates();
    candidates.push_back( candidate );
  }
  if ( candidates.size() < 2 )
    return;

  // The GEOS work may take this many vertices per vertex of the candidates: real cells take
  // less than one; a file of many nested or equal boxes would otherwise test every pair.
  qint64 vertices = 0;
  for ( const Candidate &candidate : candidates )
    vertices += candidate.vertices;
  qint64 budget = kPunchWorkPerVertex * vertices + kPunchWorkSlack;
  bool budgetSpent = false;
  int failures = 0;

  // Largest first; equal boxes keep the feature order, so the result is the same on every run.
  std::stable_sort( candidates.begin(), candidates.end(), []( const Candidate &a, const Candidate &b ) { return a.area > b.area; } );

  for ( std::size_t a = 0; a + 1 < candidates.size() && !budgetSpent; ++a )
  {
    Candidate &outer = candidates[a];
    if ( !outer.punched || outer.broken )
      continue;
    QgsGeometry punched = features.at( outer.position ).geometry();
    std::unique_ptr<QgsGeometryEngine> prepared;
    bool changed = false;
    for ( std::size_t b = a + 1; b < candidates.size(); ++b )
    {
      Candidate &inner = candidates[b];
      if ( inner.broken || !outer.box.contains( inner.box ) )
        continue;
      budget -= kPunchTestCost + inner.vertices + ( prepared ? 0 : punched.constGet()->nCoordinates() );
      if ( budget < 0 )
      {
        budgetSpent = true;
        break;
      }
      const QgsGeometry hole = features.at( inner.position ).geometry();
      if ( !prepared )
      {
        // Prepared once per state of the punched geometry: every test below is made on it.
        prepared.reset( QgsGeometry::createGeometryEngine( punched.constGet() ) );
        prepared->prepareGeometry();
      }
      // A contained surface has its inside point in the container. Most candidates fail here
      // cheaply: neighbours, and surfaces that fill a hole the data already has, whose every
      // vertex lies on the container's boundary.
      if ( !inner.interiorPointMade )
      {
        inner.interiorPoint = insidePoint( hole );
        inner.interiorPointMade = true;
      }
      QString error;
      const bool inside = inner.interiorPoint.isNull() || prepared->intersects( inner.interiorPoint.constGet(), &error );
      const bool contained = inside && error.isEmpty() && prepared->contains( hole.constGet(), &error );
      QgsGeometry difference;
      if ( contained && error.isEmpty() )
      {
        difference = punched.difference( hole );
        error = difference.lastError();
      }
      if ( !error.isEmpty() )
      {
        // GEOS fails again and again on an invalid surface: whichever side is invalid is tried no more.
        ++failures;
        if ( !punched.isGeosValid() )
        {
          outer.broken = true;
          break;
        }
        inner.broken = true;
        continue;
      }
      if ( !contained || difference.isNull() || difference.isEmpty() )
        continue;
      punched = difference;
      changed = true;
      prepared.reset();
    }
    if ( changed )
      features[outer.position].setGeometry( punched );
  }
  if ( budgetSpent )
    surfaceLayerLog( QStringLiteral( "containment holes: stopped after %1 vertices of GEOS work; the remaining surfaces keep their fills whole" )
                       .arg( kPunchWorkPerVertex * vertices + kPunchWorkSlack ) );
  if ( failures > 0 )
    surfaceLayerLog( QStringLiteral( "containment holes: GEOS failed on %1 invalid surfaces, which were tried no more" ).arg( failures ) );
}

void SurfaceLayerBuilder::applySurfaceLabeling( QgsVectorLayer *layer, const TextStyle &style, const QString &fieldName ) const
{
  QgsPalLayerSettings settings;
  settings.drawLabels = true;
  settings.fieldName = fieldName;
  settings.isExpression = false;
  // At the anchor the build placed inside the surface, aligned and offset there as its rule says:
  // a grid of candidates tested against the surface with GEOS on every redraw cost most of the
  // label placement.
  settings.geometryGeneratorEnabled = true;
  settings.geometryGeneratorType = QgsWkbTypes::PointGeometry;
  settings.geometryGenerator = QStringLiteral( "make_point(\"%1\", \"%2\")" ).arg( SURFACE_ANCHOR_X_FIELD, SURFACE_ANCHOR_Y_FIELD );
  settings.placement = QgsPalLayerSettings::OverPoint;
  settings.offsetUnits = QgsUnitTypes::RenderMillimeters;
  QgsPropertyCollection properties;
  properties.setProperty( QgsPalLayerSettings::OffsetQuad, QgsProperty::fromField( SURFACE_TEXT_QUADRANT_FIELD ) );
  // Only where the text fits inside its surface at that anchor.
  properties.setProperty( QgsPalLayerSettings::Show, QgsProperty::fromExpression( QStringLiteral( "@map_scale <= \"%1\"" ).arg( SURFACE_TEXT_FIT_SCALE_FIELD ) ) );
  properties.setProperty( QgsPalLayerSettings::OffsetXY, QgsProperty::fromExpression( QStringLiteral( "format('%1,%2', \"" ) + SURFACE_TEXT_OFFSET_X_FIELD
                                                                                       + QStringLiteral( "\", \"" ) + SURFACE_TEXT_OFFSET_Y_FIELD + QStringLiteral( "\")" ) ) );
  settings.setDataDefinedProperties( properties );
  settings.wrapChar = QStringLiteral( "\n" );
  if ( std::abs( style.rotation ) > 0.001 )
    settings.angleOffset = style.rotation;

  settings.setFormat( labelTextFormat( style, colorProfile, true ) );

  // Only the surfaces with a text reach the labelling engine: most have none, and each one
  // registered would be an obstacle for every other label.
  auto *root = new QgsRuleBasedLabeling::Rule( nullptr );
  root->appendChild( new QgsRuleBasedLabeling::Rule( new QgsPalLayerSettings( settings ), 0, 0,
                                                     QStringLiteral( "\"%1\" IS NOT NULL" ).arg( fieldName ), QStringLiteral( "SurfaceTexts" ) ) );
  layer->setLabeling( new QgsRuleBasedLabeling( root ) );
  layer->setLabelsEnabled( true );
}
