#include "app/DrawnSymbolHits.h"

#include "renderer/ChartStyleRenderer.h"

#include <qgscoordinatetransform.h>
#include <qgsexception.h>
#include <qgsexpressioncontextutils.h>
#include <qgsfeatureiterator.h>
#include <qgsmapsettings.h>
#include <qgsmarkersymbol.h>
#include <qgsrendercontext.h>
#include <qgsvectorlayer.h>

#include <QHash>

#include <memory>

namespace
{
//! No symbol of the chart reaches further than this from its point, in millimetres (a large symbol at four times its size).
constexpr double kLongestReachMillimetres = 100.0;

//! A started copy of each style's marker, made when a feature first needs it and stopped at the end.
class StartedMarkers
{
  public:
    StartedMarkers( QgsRenderContext &context, const QgsFields &fields )
      : mContext( context )
      , mFields( fields )
    {
    }
    ~StartedMarkers()
    {
      for ( auto it = mMarkers.begin(); it != mMarkers.end(); ++it )
      {
        if ( it.value() )
          it.value()->stopRender( mContext );
      }
      qDeleteAll( mMarkers );
    }
    StartedMarkers( const StartedMarkers & ) = delete;
    StartedMarkers &operator=( const StartedMarkers & ) = delete;

    //! The started copy of \a style's symbol, or null when it draws no marker.
    QgsMarkerSymbol *marker( const S101Renderer::ChartStyleRenderer::Style &style, const QString &label )
    {
      const auto found = mMarkers.constFind( label );
      if ( found != mMarkers.constEnd() )
        return found.value();
      QgsMarkerSymbol *copy = nullptr;
      if ( style.symbol && style.symbol->type() == Qgis::SymbolType::Marker )
      {
        copy = static_cast<QgsMarkerSymbol *>( style.symbol->clone() );
        copy->startRender( mContext, mFields );
      }
      mMarkers.insert( label, copy );
      return copy;
    }

  private:
    QgsRenderContext &mContext;
    const QgsFields &mFields;
    QHash<QString, QgsMarkerSymbol *> mMarkers;
};
} // namespace

QSet<int> featuresDrawnAt( const QgsVectorLayer &layer, const QgsMapSettings &settings, const QPointF &pixel, double slackPixels )
{
  QSet<int> hits;
  const auto *renderer = dynamic_cast<const S101Renderer::ChartStyleRenderer *>( layer.renderer() );
  const int fridIndex = layer.fields().indexOf( QStringLiteral( "FRID" ) );
  if ( !renderer || fridIndex < 0 || !layer.isInScaleRange( settings.scale() ) )
    return hits;

  QgsRenderContext context = QgsRenderContext::fromMapSettings( settings );
  // The symbols read their offset and rotation from the feature's fields, which the layer's scope names.
  context.expressionContext().appendScopes( QgsExpressionContextUtils::globalProjectLayerScopes( &layer ) );
  const QgsCoordinateTransform toMap( layer.crs(), settings.destinationCrs(), settings.transformContext() );
  const QgsMapToPixel &mapToPixel = settings.mapToPixel();

  // Only the points whose symbol could reach the pixel: a box around it, in the layer's coordinates.
  const double reach = context.convertToPainterUnits( kLongestReachMillimetres, QgsUnitTypes::RenderMillimeters ) + slackPixels;
  const QgsPointXY corner1 = mapToPixel.toMapCoordinates( QPoint( static_cast<int>( pixel.x() - reach ), static_cast<int>( pixel.y() - reach ) ) );
  const QgsPointXY corner2 = mapToPixel.toMapCoordinates( QPoint( static_cast<int>( pixel.x() + reach ), static_cast<int>( pixel.y() + reach ) ) );
  QgsRectangle box( corner1, corner2 );
  try
  {
    box = toMap.transformBoundingBox( box, Qgis::TransformDirection::Reverse );
  }
  catch ( const QgsCsException & )
  {
    return hits;
  }

  const QgsFields fields = layer.fields();
  StartedMarkers markers( context, fields );
  QgsFeatureIterator it = layer.getFeatures( QgsFeatureRequest().setFilterRect( box ) );
  QgsFeature feature;
  while ( it.nextFeature( feature ) )
  {
    const QgsGeometry geometry = feature.geometry();
    if ( geometry.isNull() || geometry.type() != QgsWkbTypes::PointGeometry )
      continue;
    QgsPointXY onMap;
    try
    {
      onMap = toMap.transform( geometry.asPoint() );
    }
    catch ( const QgsCsException & )
    {
      continue;
    }
    const QgsPointXY at = mapToPixel.transform( onMap );
    context.expressionContext().setFeature( feature );
    for ( const QString &label : renderer->labelsFor( feature, settings.scale() ) )
    {
      const S101Renderer::ChartStyleRenderer::Style *style = renderer->style( label );
      if ( !style || style->invisible )
        continue;
      QgsMarkerSymbol *marker = markers.marker( *style, label );
      if ( !marker )
        continue;
      const QRectF drawn = marker->bounds( at.toQPointF(), context, feature ).adjusted( -slackPixels, -slackPixels, slackPixels, slackPixels );
      if ( drawn.contains( pixel ) )
      {
        hits.insert( feature.attribute( fridIndex ).toInt() );
        break;
      }
    }
  }
  return hits;
}
