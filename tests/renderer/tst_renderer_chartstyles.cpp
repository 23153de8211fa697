/*
 * Checks which styles a feature takes from a ChartStyleRenderer at a given scale, how a clone
 * shares symbols with its original, and which labels a parallel map job places under it. The cases
 * draw on one small set of styles and on features with matching fields, so a change to the keys,
 * the order of the styles or a scale band in that set shifts the expected labels. The clone tests
 * change the original after cloning, while the redraw test hands a clone to a memory layer and
 * reads the label texts back from the finished job.
 */
#include "renderer/ChartLayers.h"
#include "renderer/ChartStyleRenderer.h"

#include "QgisTestMain.h"

#include <QtTest>

#include <qgsexpressioncontextutils.h>
#include <qgsfillsymbol.h>
#include <qgslabelingresults.h>
#include <qgsmaprendererparalleljob.h>
#include <qgspallabeling.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>

#include <memory>

using S101Renderer::ChartStyleRenderer;

namespace
{
// Returns a new symbol that the caller has to hand on or delete. With the outline off, the given
// colour is the one thing it paints.
QgsFillSymbol *fill( const QString &colour )
{
  return QgsFillSymbol::createSimple( { { QStringLiteral( "color" ), colour }, { QStringLiteral( "outline_style" ), QStringLiteral( "no" ) } } );
}

/**
 * Styles: "red" for record 1 and type 5, "blue" for record 2 from 1:50,000 inwards, "line" for
 * the pair (name "A", class 0, an unset class reading as 0), "null 9" (invisible) for type 9; the
 * invisible rest.
 */
std::unique_ptr<ChartStyleRenderer> sampleRenderer()
{
  auto renderer = std::make_unique<ChartStyleRenderer>();
  // RCID has to stay the first key added: the clone tests below pass the literal 0 as key index to
  // assign and expect a match on the record id.
  const int record = renderer->addKey( { QStringLiteral( "RCID" ) } );
  const int type = renderer->addKey( { QStringLiteral( "NFTC" ) } );
  // The second list gives the value an unset field reads as. NAME has an invalid default, so an
  // unset name matches nothing, while an unset CLASS matches as 0.
  const int pair = renderer->addKey( { QStringLiteral( "NAME" ), QStringLiteral( "CLASS" ) }, { QVariant(), 0 } );
  // The order of these calls is the order in which labelsFor lists the styles, whichever key
  // matched first.
  const int red = renderer->addStyle( fill( QStringLiteral( "#ff0000" ) ), QStringLiteral( "red" ) );
  const int blue = renderer->addStyle( fill( QStringLiteral( "#0000ff" ) ), QStringLiteral( "blue" ), ScaleBand( 50000, 0 ) );
  const int named = renderer->addStyle( fill( QStringLiteral( "#00ff00" ) ), QStringLiteral( "line" ) );
  const int null = renderer->addStyle( fill( QStringLiteral( "transparent" ) ), QStringLiteral( "null 9" ), ScaleBand(), true );
  renderer->assign( record, { 1 }, red );
  renderer->assign( type, { 5 }, red );
  renderer->assign( record, { 2 }, blue );
  renderer->assign( pair, { QStringLiteral( "A" ), 0 }, named );
  renderer->assign( type, { 9 }, null );
  // The fallback also counts as a style and comes last: four added styles and this one make the 5
  // that clonesShareUntilChanged expects in the copy.
  renderer->setFallbackStyle( fill( QStringLiteral( "transparent" ) ), QStringLiteral( "rest" ) );
  return renderer;
}

QgsFields sampleFields()
{
  QgsFields fields;
  fields.append( QgsField( QStringLiteral( "RCID" ), QVariant::Int ) );
  fields.append( QgsField( QStringLiteral( "NFTC" ), QVariant::Int ) );
  fields.append( QgsField( QStringLiteral( "NAME" ), QVariant::String ) );
  fields.append( QgsField( QStringLiteral( "CLASS" ), QVariant::Int ) );
  return fields;
}

// The indexes follow the field order of sampleFields, so the two must change together. An argument
// left out stays an invalid QVariant, which is how the rows below make an unset field.
QgsFeature sampleFeature( const QVariant &rcid, const QVariant &nftc, const QVariant &name = QVariant(), const QVariant &kind = QVariant() )
{
  QgsFeature feature( sampleFields() );
  feature.setAttribute( 0, rcid );
  feature.setAttribute( 1, nftc );
  feature.setAttribute( 2, name );
  feature.setAttribute( 3, kind );
  return feature;
}
} // namespace

class TestChartStyles : public QObject
{
    Q_OBJECT

  private slots:
    void stylesOfFeatures_data();
    void stylesOfFeatures();
    void clonesShareUntilChanged();
    void copiesReusedByTheNextClone();
    void parallelRedrawDrawsAndLabels();
};

void TestChartStyles::stylesOfFeatures_data()
{
  QTest::addColumn<QgsFeature>( "feature" );
  QTest::addColumn<double>( "scale" );
  QTest::addColumn<QStringList>( "labels" );
  QTest::newRow( "by record" ) << sampleFeature( 1, 3 ) << 100000.0 << QStringList { "red" };
  QTest::newRow( "record and type name one style once" ) << sampleFeature( 1, 5 ) << 100000.0 << QStringList { "red" };
  QTest::newRow( "in band" ) << sampleFeature( 2, 3 ) << 20000.0 << QStringList { "blue" };
  // Record 2 is assigned to "blue", whose band ends at 1:50,000. At 1:100,000 the feature gets an
  // empty list and not "rest": a style out of its band still keeps the feature from the fallback.
  QTest::newRow( "out of band: not drawn" ) << sampleFeature( 2, 3 ) << 100000.0 << QStringList {};
  QTest::newRow( "no scale: every band" ) << sampleFeature( 2, 3 ) << 0.0 << QStringList { "blue" };
  // Record 2 gives "blue", type 5 gives "red" and the pair (A, 0) gives "line". By key order blue
  // would lead, but red was added to the renderer first and so comes first.
  QTest::newRow( "in drawing order" ) << sampleFeature( 2, 5, "A", 0 ) << 20000.0 << QStringList { "red", "blue", "line" };
  QTest::newRow( "unset field read as its default" ) << sampleFeature( 7, 3, "A" ) << 20000.0 << QStringList { "line" };
  QTest::newRow( "unset name matches nothing" ) << sampleFeature( 7, 3, QVariant(), 0 ) << 20000.0 << QStringList { "rest" };
  QTest::newRow( "other class" ) << sampleFeature( 7, 3, "A", 1 ) << 20000.0 << QStringList { "rest" };
  QTest::newRow( "invisible style keeps it from the rest" ) << sampleFeature( 7, 9 ) << 20000.0 << QStringList { "null 9" };
  QTest::newRow( "record as a whole double" ) << sampleFeature( 1.0, 3 ) << 20000.0 << QStringList { "red" };
  QTest::newRow( "nothing set" ) << sampleFeature( QVariant(), QVariant() ) << 20000.0 << QStringList { "rest" };
}

void TestChartStyles::stylesOfFeatures()
{
  QFETCH( QgsFeature, feature );
  QFETCH( double, scale );
  QFETCH( QStringList, labels );
  QCOMPARE( sampleRenderer()->labelsFor( feature, scale ), labels );
}

void TestChartStyles::clonesShareUntilChanged()
{
  std::unique_ptr<ChartStyleRenderer> renderer = sampleRenderer();
  renderer->setOrderBy( QgsFeatureRequest::OrderBy( { QgsFeatureRequest::OrderByClause( QStringLiteral( "PRIORITY" ), true ) } ) );
  renderer->setOrderByEnabled( true );
  std::unique_ptr<ChartStyleRenderer> copy( static_cast<ChartStyleRenderer *>( renderer->clone() ) );
  QVERIFY( copy->orderByEnabled() );
  QCOMPARE( copy->styles().first()->symbol.get(), renderer->styles().first()->symbol.get() );

  // A change after the clone is the original's own.
  renderer->assign( 0, { 3 }, renderer->addStyle( fill( QStringLiteral( "#ffff00" ) ), QStringLiteral( "yellow" ) ) );
  QCOMPARE( renderer->labelsFor( sampleFeature( 3, 3 ), 0 ), QStringList { "yellow" } );
  QCOMPARE( copy->labelsFor( sampleFeature( 3, 3 ), 0 ), QStringList { "rest" } );
  // The copy keeps its four styles and the rest, while the original now has "yellow" as well.
  QCOMPARE( copy->styles().size(), 5 );
}

void TestChartStyles::copiesReusedByTheNextClone()
{
  std::unique_ptr<ChartStyleRenderer> renderer = sampleRenderer();
  QgsRenderContext context;
  // No key of the sample holds record 3 or type 3, so this feature draws with the fallback until
  // "yellow" is assigned to record 3 further down.
  const QgsFeature untaken = sampleFeature( 3, 3 );
  const auto drawnWith = [&]( ChartStyleRenderer *clone, const QgsFeature &feature ) {
    const QgsSymbolList symbols = clone->symbolsForFeature( feature, context );
    return symbols.isEmpty() ? nullptr : symbols.first();
  };

  // A deleted clone's copy of a symbol is the next clone's.
  std::unique_ptr<QgsFeatureRenderer> first( renderer->clone() );
  const QgsSymbol *copy = drawnWith( static_cast<ChartStyleRenderer *>( first.get() ), untaken );
  QVERIFY( copy );
  QVERIFY( copy != renderer->styles().last()->symbol.get() );
  // The first clone has to be gone before the second is made, since a copy is passed on when its
  // clone is deleted. Afterwards the pointer serves for comparing addresses.
  first.reset();
  std::unique_ptr<QgsFeatureRenderer> second( renderer->clone() );
  QCOMPARE( drawnWith( static_cast<ChartStyleRenderer *>( second.get() ), untaken ), copy );
  second.reset();

  // A change of the styles drops the copies: the rest's copy would otherwise draw the new style,
  // which now has its index.
  renderer->assign( 0, { 3 }, renderer->addStyle( fill( QStringLiteral( "#ffff00" ) ), QStringLiteral( "yellow" ) ) );
  std::unique_ptr<QgsFeatureRenderer> third( renderer->clone() );
  const QgsSymbol *yellow = drawnWith( static_cast<ChartStyleRenderer *>( third.get() ), untaken );
  QVERIFY( yellow );
  QCOMPARE( yellow->color(), QColor( QStringLiteral( "#ffff00" ) ) );
}

void TestChartStyles::parallelRedrawDrawsAndLabels()
{
  // Four labelled squares: styled red, out of its style's band, held by an invisible style, taken by
  // nothing. As with QGIS's rules, the one out of band goes unlabelled, and so does the one taken by
  // nothing when there is no rest.
  QgsVectorLayer layer( buildMemoryLayerUri( QStringLiteral( "Polygon" ),
                                             { QStringLiteral( "RCID:integer" ), QStringLiteral( "NFTC:integer" ),
                                               QStringLiteral( "NAME:string" ), QStringLiteral( "CLASS:integer" ), QStringLiteral( "TEXT:string" ) },
                                             QStringLiteral( "epsg:4326" ) ),
                        QStringLiteral( "squares" ), QStringLiteral( "memory" ) );
  QVERIFY( layer.isValid() );
  QgsFeatureList features;
  // Pairs of RCID and NFTC, one per square. With the sample renderer, 1 is red, 2 is blue but out
  // of its band, 7 is held by the invisible style of type 9, and 8 is left to the rest. NAME stays
  // unset, so the pair key takes none of them.
  const QList<QPair<int, int>> keys { { 1, 3 }, { 2, 3 }, { 7, 9 }, { 8, 8 } };
  for ( int i = 0; i < keys.size(); ++i )
  {
    QgsFeature feature( layer.fields() );
    feature.setGeometry( QgsGeometry::fromRect( QgsRectangle( i * 0.02, 0.0, i * 0.02 + 0.01, 0.01 ) ) );
    feature.setAttribute( 0, keys.at( i ).first );
    feature.setAttribute( 1, keys.at( i ).second );
    feature.setAttribute( 4, QStringLiteral( "T%1" ).arg( keys.at( i ).first ) );
    features << feature;
  }
  QVERIFY( layer.dataProvider()->addFeatures( features ) );
  layer.updateExtents();

  std::unique_ptr<ChartStyleRenderer> renderer = sampleRenderer();
  std::unique_ptr<ChartStyleRenderer> withoutRest = std::make_unique<ChartStyleRenderer>();
  withoutRest->assign( withoutRest->addKey( { QStringLiteral( "RCID" ) } ), { 1 },
                       withoutRest->addStyle( fill( QStringLiteral( "#ff0000" ) ), QStringLiteral( "red" ) ) );

  QgsPalLayerSettings settings;
  settings.fieldName = QStringLiteral( "TEXT" );
  settings.placement = QgsPalLayerSettings::OverPoint;
  // Without this the labelling engine could drop a label for lack of room, and a missing text
  // would no longer point to the renderer.
  settings.displayAll = true;
  layer.setLabeling( new QgsVectorLayerSimpleLabeling( settings ) );
  layer.setLabelsEnabled( true );

  // The layer takes ownership of the renderer it is given, so it gets a clone and the caller keeps
  // its own. Each call replaces the renderer of the call before.
  const auto labelled = [&layer]( ChartStyleRenderer *used ) {
    layer.setRenderer( used->clone() );
    QgsMapSettings map;
    map.setLayers( { &layer } );
    map.setDestinationCrs( layer.crs() );
    map.setOutputSize( QSize( 400, 100 ) );
    map.setExtent( QgsRectangle( -0.01, -0.01, 0.08, 0.02 ) );
    QgsExpressionContext context;
    context << QgsExpressionContextUtils::mapSettingsScope( map );
    map.setExpressionContext( context );
    QgsMapRendererParallelJob job( map );
    job.start();
    job.waitForFinished();
    QStringList texts;
    // The job gives up ownership of the results here, and they can be null, which the loop below
    // reads as no labels.
    std::unique_ptr<QgsLabelingResults> results( job.takeLabelingResults() );
    for ( const QgsLabelPosition &label : results ? results->allLabels() : QList<QgsLabelPosition>() )
      texts << label.labelText;
    // The labels come back in no promised order, so they are sorted before they are compared with
    // a fixed list.
    std::sort( texts.begin(), texts.end() );
    return texts;
  };
  // About 1:90,000 here: record 2's band (from 1:50,000 inwards) hides it.
  QCOMPARE( labelled( renderer.get() ), ( QStringList { "T1", "T7", "T8" } ) );
  QCOMPARE( labelled( withoutRest.get() ), QStringList { "T1" } );
}

VESK_QGIS_TEST_MAIN( TestChartStyles )
#include "tst_renderer_chartstyles.moc"
