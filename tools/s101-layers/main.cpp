// s101-layers [--fc FILE] [--pc DIR] [--no-portrayal] [--multiplier 1|2|4] [--safety-depth M]
//             [--thinning F] [--png OUT.png] [--size WxH] [--scale N] [--center LON,LAT] [--log DIR] DATASET...
// Builds the chart layers of each dataset as the viewer does and prints them as "key: value"
// lines ("coverage.ranges": the display scales of each coverage area, largest-smallest, 0 where
// none is given, a range given the wrong way round read the right way; after the surface layer's line, "surfaces.inner_rings": the holes its polygons have); with --png draws them (stacked as the viewer stacks them) into OUT.png, one file per
// dataset when several are given (the dataset's name is inserted before the extension). It writes
// no log unless --log names a folder for the render log ("render.log"). The "soundings" lines count
// the soundings built, those ringed as of low accuracy, those marked swept, those with a scale band
// and, with --scale, those whose band holds that scale.

#include "catalogue/FeatureCatalogue.h"
#include "portrayal/catalogue/CatalogueViewingGroups.h"
#include "diagnostics/DebugLogger.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartLayerOrder.h"
#include "renderer/ChartLayers.h"
#include "renderer/ChartRender.h"
#include "renderer/ChartStyleRenderer.h"
#include "renderer/DatasetCoverage.h"
#include "renderer/LayerFeatures.h"
#include "renderer/MemoryLayerBuilder.h"
#include "s101/VeskS101Dataset.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include <qgsfeatureiterator.h>
#include <qgsfeaturerequest.h>
#include <qgsgeometry.h>
#include <qgsrenderer.h>
#include <qgsrulebasedrenderer.h>
#include <qgsvectorlayer.h>
#include <qgswkbtypes.h>

#include <algorithm>
#include <memory>

namespace
{
struct Options
{
  QString fcPath;
  QString pcPath;
  bool portrayal = true;
  //! Symbol size, sounding thinning and safety depth; the viewing groups and the dataset are set per file.
  S101Renderer::LayerBuildOptions build;
  QString png;
  QString logDir;
  QSize size { 1600, 1000 };
  double scale = 0.0;
  bool hasCenter = false;
  QgsPointXY center;
  QStringList files;
};

const char *const kUsage = "usage: s101-layers [--fc FILE] [--pc DIR] [--no-portrayal] [--multiplier 1|2|4] "
                           "[--safety-depth M] [--thinning F] [--png OUT.png] [--size WxH] [--scale N] "
                           "[--center LON,LAT] [--log DIR] DATASET...\n";

bool parseArguments( const QStringList &args, Options &options, QString &error )
{
  for ( int i = 0; i < args.size(); ++i )
  {
    const QString &arg = args.at( i );
    const bool hasValue = i + 1 < args.size();
    bool ok = true;
    if ( arg == QLatin1String( "--no-portrayal" ) )
      options.portrayal = false;
    else if ( !arg.startsWith( QLatin1String( "--" ) ) )
      options.files << arg;
    else if ( !hasValue )
      ok = false;
    else if ( arg == QLatin1String( "--fc" ) )
      options.fcPath = args.at( ++i );
    else if ( arg == QLatin1String( "--pc" ) )
      options.pcPath = args.at( ++i );
    else if ( arg == QLatin1String( "--multiplier" ) )
      options.build.setSymbolSizeMultiplier( args.at( ++i ).toInt( &ok ) );
    else if ( arg == QLatin1String( "--safety-depth" ) )
      options.build.safetyDepth = args.at( ++i ).toDouble( &ok );
    else if ( arg == QLatin1String( "--thinning" ) )
      options.build.setSoundingThinning( args.at( ++i ).toDouble( &ok ) );
    else if ( arg == QLatin1String( "--png" ) )
      options.png = args.at( ++i );
    else if ( arg == QLatin1String( "--log" ) )
      options.logDir = args.at( ++i );
    else if ( arg == QLatin1String( "--size" ) )
    {
      options.size = ChartRender::parseSize( args.at( ++i ) );
      ok = options.size.isValid();
    }
    else if ( arg == QLatin1String( "--scale" ) )
      options.scale = args.at( ++i ).toDouble( &ok );
    else if ( arg == QLatin1String( "--center" ) )
    {
      const QStringList parts = args.at( ++i ).split( ',' );
      bool okX = false;
      bool okY = false;
      if ( parts.size() == 2 )
        options.center = QgsPointXY( parts.at( 0 ).toDouble( &okX ), parts.at( 1 ).toDouble( &okY ) );
      ok = okX && okY;
      options.hasCenter = ok;
    }
    else
      ok = false;
    if ( !ok )
    {
      error = QStringLiteral( "bad argument: %1" ).arg( arg );
      return false;
    }
  }
  if ( options.files.isEmpty() )
  {
    error = QStringLiteral( "no dataset given" );
    return false;
  }
  return true;
}

QString rendererName( const QgsFeatureRenderer *renderer )
{
  if ( !renderer )
    return QStringLiteral( "none" );
  if ( renderer->type() == QLatin1String( "RuleRenderer" ) )
    return QStringLiteral( "ruleBased" );
  return renderer->type();
}

//! The rules of a rule-based renderer, the styles of a chart renderer (its fallback included).
int ruleCount( QgsFeatureRenderer *renderer )
{
  if ( auto *ruleBased = dynamic_cast<QgsRuleBasedRenderer *>( renderer ) )
    return ruleBased->rootRule()->descendants().size();
  if ( auto *styles = dynamic_cast<S101Renderer::ChartStyleRenderer *>( renderer ) )
    return styles->styles().size();
  return 0;
}

//! Inner rings of every polygon of \a layer.
qint64 innerRingCount( QgsVectorLayer *layer )
{
  qint64 rings = 0;
  QgsFeatureIterator it = layer->getFeatures();
  QgsFeature feature;
  while ( it.nextFeature( feature ) )
  {
    const QgsGeometry geometry = feature.geometry();
    const QgsMultiPolygonXY parts = geometry.isMultipart() ? geometry.asMultiPolygon() : QgsMultiPolygonXY { geometry.asPolygon() };
    for ( const QgsPolygonXY &polygon : parts )
      rings += std::max( 0, polygon.size() - 1 );
  }
  return rings;
}

//! Features of the portrayed points without a symbol, and how many of them have a scale limit.
QPair<int, int> textOnlyFeatures( QgsVectorLayer *layer )
{
  QPair<int, int> counts( 0, 0 );
  QgsFeatureIterator it = layer->getFeatures( QgsFeatureRequest().setFlags( QgsFeatureRequest::NoGeometry ) );
  QgsFeature feature;
  while ( it.nextFeature( feature ) )
  {
    if ( feature.attribute( QStringLiteral( "HAS_SYMBOL" ) ).toInt() != 0 )
      continue;
    ++counts.first;
    if ( !feature.attribute( QStringLiteral( "SCALE_MIN" ) ).isNull() || !feature.attribute( QStringLiteral( "SCALE_MAX" ) ).isNull() )
      ++counts.second;
  }
  return counts;
}

//! The soundings of the two sounding layers: all, ringed, swept, with a scale band, and drawn at the scale (0: any).
struct SoundingTally
{
  qint64 all = 0;
  qint64 ringed = 0;
  qint64 swept = 0;
  qint64 limited = 0;
  qint64 inBand = 0;

  // One sounding per integer feature and per decimal whole part (its tenths digit follows it).
  void add( QgsVectorLayer *layer, double scale )
  {
    QgsFeatureIterator it = layer->getFeatures( QgsFeatureRequest().setFlags( QgsFeatureRequest::NoGeometry ) );
    QgsFeature feature;
    while ( it.nextFeature( feature ) )
    {
      if ( feature.fields().indexOf( QStringLiteral( "LBL_HALIGN" ) ) >= 0 && feature.attribute( QStringLiteral( "LBL_HALIGN" ) ).toString() != QLatin1String( "Right" ) )
        continue;
      const QString marks = feature.attribute( QStringLiteral( "MARKS" ) ).toString();
      const ScaleBand band( feature.attribute( QStringLiteral( "SCALE_MIN" ) ).toInt(), feature.attribute( QStringLiteral( "SCALE_MAX" ) ).toInt() );
      ++all;
      ringed += marks.contains( QLatin1String( "C2" ) ) || marks.contains( QLatin1String( "C3" ) ) ? 1 : 0;
      swept += marks.contains( QLatin1String( "B1" ) ) ? 1 : 0;
      limited += band.isUnbounded() ? 0 : 1;
      inBand += scale > 0.0 && !band.contains( scale ) ? 0 : 1;
    }
  }
};

QString pngPath( const Options &options, const QString &dataset )
{
  if ( options.files.size() == 1 )
    return options.png;
  const QFileInfo info( options.png );
  return info.dir().filePath( QStringLiteral( "%1-%2.%3" )
                                .arg( info.completeBaseName(), QFileInfo( dataset ).completeBaseName(),
                                      info.suffix().isEmpty() ? QStringLiteral( "png" ) : info.suffix() ) );
}
} // namespace

int main( int argc, char **argv )
{
  ChartRender::QgisSession session( argc, argv );
  QTextStream out( stdout );
  QTextStream err( stderr );

  Options options;
  const QString appDir = QCoreApplication::applicationDirPath();
  options.fcPath = FeatureCatalogue::pathIn( appDir );
  options.pcPath = PortrayalCatalogue::folderIn( appDir );
  QString error;
  if ( !parseArguments( QCoreApplication::arguments().mid( 1 ), options, error ) )
  {
    err << error << '\n' << kUsage;
    return 2;
  }

  if ( !options.logDir.isEmpty() )
  {
    DebugLogger *logger = DebugLogger::instance();
    logger->setEnabled( true );
    logger->setLevel( 3 );
    if ( !QDir().mkpath( options.logDir )
         || !logger->openChannel( "render", QDir( options.logDir ).filePath( QStringLiteral( "render.log" ) ).toStdString() ) )
    {
      err << "cannot write the render log in " << options.logDir << '\n';
      return 1;
    }
  }

  FeatureCatalogue featureCatalogue;
  if ( !featureCatalogue.load( options.fcPath, error ) )
  {
    err << error << '\n';
    return 1;
  }
  // Three engines, as the viewer has: the points and the curves are portrayed beside the rest of the chart.
  std::unique_ptr<PortrayalEngine> engine;
  std::unique_ptr<PortrayalEngine> pointEngine;
  std::unique_ptr<PortrayalEngine> curveEngine;
  if ( options.portrayal )
  {
    for ( std::unique_ptr<PortrayalEngine> *made : { &engine, &pointEngine, &curveEngine } )
    {
      *made = std::make_unique<PortrayalEngine>();
      ( *made )->rootPath = options.pcPath;
      if ( !( *made )->initialise( &featureCatalogue ) )
      {
        err << "Portrayal catalogue could not be set up from " << options.pcPath << '\n';
        return 1;
      }
    }
  }

  // The viewing groups the viewer starts with.
  PresentationCore::ViewingGroupManager startGroups;
  if ( engine )
    startGroups.registerGroups( catalogueViewingGroups( engine->catalogue ) );

  int status = 0;
  for ( const QString &file : qAsConst( options.files ) )
  {
    VeskS101Dataset dataset;
    if ( !dataset.parse( file, &featureCatalogue, error ) )
    {
      err << QFileInfo( file ).fileName() << ": " << error << '\n';
      status = 1;
      continue;
    }

    S101Renderer::MemoryLayerBuilder builder( options.build );
    if ( engine )
      builder.options.enabledViewingGroups = startGroups.enabledGroupIds();
    builder.options.datasetId = QFileInfo( file ).absoluteFilePath();
    QElapsedTimer timer;
    timer.start();
    const QList<QgsMapLayer *> layers = builder.buildLayers( dataset, engine.get(), pointEngine.get(), curveEngine.get() );
    const qint64 buildMs = timer.elapsed();

    out << "file: " << QFileInfo( file ).fileName() << '\n';
    const S101Renderer::DatasetCoverage coverage = S101Renderer::datasetCoverage( dataset );
    out << "coverage.scale: " << coverage.compilationScale << '\n';
    out << "coverage.area: " << ( coverage.area.isNull() ? QStringLiteral( "none" ) : coverage.area.boundingBox().toString( 4 ) ) << '\n';
    QStringList ranges;
    for ( const S101Renderer::CoverageArea &area : coverage.areas )
      ranges << QStringLiteral( "%1-%2" ).arg( area.maximumDisplayScale ).arg( area.minimumDisplayScale );
    out << "coverage.ranges: " << ( ranges.isEmpty() ? QStringLiteral( "none" ) : ranges.join( QStringLiteral( ", " ) ) ) << '\n';
    out << "coverage.swapped_ranges: " << coverage.swappedRanges << '\n';
    for ( int i = 0; i < layers.size(); ++i )
    {
      auto *layer = qobject_cast<QgsVectorLayer *>( layers.at( i ) );
      if ( !layer )
        continue;
      out << "layer: " << i + 1 << ' ' << layer->name() << "; features=" << layer->featureCount()
          << "; geometry=" << QgsWkbTypes::displayString( QgsWkbTypes::flatType( layer->wkbType() ) )
          << "; renderer=" << rendererName( layer->renderer() ) << "; rules=" << ruleCount( layer->renderer() )
          << "; labels=" << ( layer->labelsEnabled() ? "on" : "off" ) << '\n';
      if ( layer->name() == S101Renderer::LayerNames::Surfaces )
        out << "surfaces.inner_rings: " << innerRingCount( layer ) << '\n';
      if ( layer->name() == S101Renderer::LayerNames::FeaturePointsPortrayed )
      {
        const QPair<int, int> texts = textOnlyFeatures( layer );
        out << "points.text_only: " << texts.first << '\n';
        out << "points.text_only_scale_limited: " << texts.second << '\n';
      }
    }
    out << "layers.refused_features: " << S101Renderer::takeRefusedFeatures() << '\n';
    SoundingTally soundings;
    for ( QgsMapLayer *layer : layers )
    {
      auto *vector = qobject_cast<QgsVectorLayer *>( layer );
      if ( vector && ( layer->name() == S101Renderer::LayerNames::SoundingsInteger || layer->name() == S101Renderer::LayerNames::SoundingsDecimal ) )
        soundings.add( vector, options.scale );
    }
    out << "soundings: " << soundings.all << '\n';
    out << "soundings.ringed: " << soundings.ringed << '\n';
    out << "soundings.swept: " << soundings.swept << '\n';
    out << "soundings.scale_limited: " << soundings.limited << '\n';
    if ( options.scale > 0.0 )
      out << "soundings.in_scale: " << soundings.inBand << '\n';
    QStringList noGeometry = builder.noGeometryCounts.keys();
    std::sort( noGeometry.begin(), noGeometry.end() );
    for ( const QString &type : qAsConst( noGeometry ) )
      out << "nogeometry: " << type << ' ' << builder.noGeometryCounts.value( type ) << '\n';
    out << "build.ms: " << buildMs << '\n';

    if ( !options.png.isEmpty() )
    {
      const QgsMapSettings settings = ChartRender::mapSettings( S101Renderer::chartLayerStackOrder( layers ), options.size,
                                                                options.scale, options.hasCenter ? &options.center : nullptr );
      qint64 renderMs = 0;
      const QImage image = ChartRender::render( settings, &renderMs );
      const QString path = pngPath( options, file );
      if ( !image.save( path ) )
      {
        err << "cannot write " << path << '\n';
        status = 1;
      }
      out << "render.ms: " << renderMs << '\n';
    }
    out.flush();
    qDeleteAll( layers );
  }
  return status;
}
