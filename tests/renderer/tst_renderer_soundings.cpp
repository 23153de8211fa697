#include "portrayal/catalogue/ColorProfile.h"
#include "renderer/PointLayerBuilder.h"
#include "s101/VeskS101Dataset.h"

#include "QgisTestMain.h"

#include <QtTest>

#include <qgspallabeling.h>
#include <qgsproperty.h>
#include <qgsrenderer.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
ColorProfile soundingProfile()
{
  ColorProfile profile;
  profile.colors.insert( "SNDG1", QColor( 120, 120, 120 ) );
  profile.colors.insert( "SNDG2", QColor( 0, 0, 0 ) );
  return profile;
}

// "text|underline|size|colour" for each feature, in order.
QStringList describe( const QList<QgsFeature> &features )
{
  QStringList lines;
  for ( const QgsFeature &feature : features )
  {
    QString line = feature.attribute( "TEXT" ).toString() + '|' + feature.attribute( "LBL_UNDERLINE" ).toString() + '|'
                   + feature.attribute( "FONT_SIZE" ).toString() + '|' + feature.attribute( "FONT_COLOR" ).toString();
    if ( feature.fields().indexOf( "LBL_HALIGN" ) >= 0 )
      line += '|' + feature.attribute( "LBL_HALIGN" ).toString() + '|' + feature.attribute( "LBL_VALIGN" ).toString();
    lines << line;
  }
  return lines;
}
} // namespace

class TestSoundings : public QObject
{
    Q_OBJECT

  private slots:
    void labelValues_data();
    void labelValues();
    void withoutPaletteOrDataset();
    void thinning_data();
    void thinning();
    void labelling();
};

void TestSoundings::labelValues_data()
{
  QTest::addColumn<double>( "depth" );
  QTest::addColumn<QStringList>( "integer" );
  QTest::addColumn<QStringList>( "decimal" );

  const QString deep = "#787878";
  const QString shoal = "#000000";
  QTest::newRow( "whole metres" ) << 5.0 << QStringList { "5|0|9|" + shoal } << QStringList();
  QTest::newRow( "tenths" ) << 5.4 << QStringList() << QStringList { "5|0|9|" + shoal + "|Right|Half", "4|0|6|" + shoal + "|Left|Top" };
  QTest::newRow( "truncated" ) << 5.46 << QStringList() << QStringList { "5|0|9|" + shoal + "|Right|Half", "4|0|6|" + shoal + "|Left|Top" };
  QTest::newRow( "below a metre" ) << 0.95 << QStringList() << QStringList { "0|0|9|" + shoal + "|Right|Half", "9|0|6|" + shoal + "|Left|Top" };
  QTest::newRow( "drying height" ) << -1.2 << QStringList() << QStringList { "1|1|9|" + shoal + "|Right|Half", "2|0|6|" + shoal + "|Left|Top" };
  QTest::newRow( "drying, whole" ) << -2.0 << QStringList { "2|1|9|" + shoal } << QStringList();
  QTest::newRow( "tiny" ) << 0.04 << QStringList { "0|0|9|" + shoal } << QStringList();
  QTest::newRow( "at the safety depth" ) << 30.0 << QStringList { "30|0|9|" + shoal } << QStringList();
  QTest::newRow( "beyond it" ) << 30.01 << QStringList { "30|0|9|" + deep } << QStringList();
  QTest::newRow( "not a depth" ) << std::numeric_limits<double>::quiet_NaN() << QStringList() << QStringList();
  QTest::newRow( "infinite" ) << std::numeric_limits<double>::infinity() << QStringList() << QStringList();
}

void TestSoundings::labelValues()
{
  QFETCH( double, depth );
  QFETCH( QStringList, integer );
  QFETCH( QStringList, decimal );

  VeskS101Dataset dataset;
  dataset.points.addPoint( 1, 0.5, 0.5 );
  dataset.points.appendPoint( 7, 1.5, 47.25, depth );
  const ColorProfile profile = soundingProfile();
  PointLayerBuilder builder( nullptr, &profile );
  builder.options.datasetId = "cell.000";
  QList<QgsFeature> integerFeatures;
  QList<QgsFeature> decimalFeatures;
  builder.buildSoundingFeatures( dataset, integerFeatures, decimalFeatures );
  QCOMPARE( describe( integerFeatures ), integer );
  QCOMPARE( describe( decimalFeatures ), decimal );
  for ( const QgsFeature &feature : integerFeatures + decimalFeatures )
  {
    QCOMPARE( feature.attribute( "RCID" ).toInt(), 7 );
    QCOMPARE( feature.attribute( "DEPTH" ).toDouble(), depth );
    QCOMPARE( feature.attribute( "DATASET_ID" ).toString(), QStringLiteral( "cell.000" ) );
    QCOMPARE( feature.geometry().asPoint(), QgsPointXY( 1.5, 47.25 ) );
  }
}

void TestSoundings::withoutPaletteOrDataset()
{
  VeskS101Dataset dataset;
  dataset.points.appendPoint( 7, 1.5, 47.25, 40.0 );
  PointLayerBuilder builder( nullptr, nullptr );
  QList<QgsFeature> integerFeatures;
  QList<QgsFeature> decimalFeatures;
  builder.buildSoundingFeatures( dataset, integerFeatures, decimalFeatures );
  QCOMPARE( integerFeatures.size(), 1 );
  QCOMPARE( integerFeatures.first().attribute( "FONT_COLOR" ).toString(), QStringLiteral( "#000000" ) );
  QVERIFY( integerFeatures.first().attribute( "DATASET_ID" ).isNull() );
  QCOMPARE( builder.soundingTextFormat().color(), QColor( Qt::black ) );
}

void TestSoundings::thinning_data()
{
  // Soundings as "x y depth", the thinning factor, and the depths left in order.
  QTest::addColumn<QStringList>( "soundings" );
  QTest::addColumn<double>( "factor" );
  QTest::addColumn<QList<double>>( "kept" );

  const QStringList pair { "0.001 0.001 12", "0.011 0.001 8" };
  QTest::newRow( "no thinning" ) << pair << 0.0 << QList<double> { 12, 8 };
  QTest::newRow( "shoalest of a cell" ) << pair << 0.001 << QList<double> { 8 };
  QTest::newRow( "first of equal depths" ) << QStringList { "0.001 0.001 5", "0.011 0.001 5" } << 0.001 << QList<double> { 5 };
  QTest::newRow( "cells apart" ) << QStringList { "0.001 0.001 5", "0.05 0.001 6", "0.001 0.03 7" } << 0.001 << QList<double> { 5, 6, 7 };
  QTest::newRow( "negative coordinates" ) << QStringList { "-0.001 -0.001 5", "0.001 0.001 6" } << 0.001 << QList<double> { 5, 6 };
  // Cell indices far beyond 32 bits stay defined.
  QTest::newRow( "far from the grid" ) << QStringList { "1e300 -1e300 4", "-1e300 1e300 3", "1 1 2" } << 1e-300 << QList<double> { 4, 3, 2 };
}

void TestSoundings::thinning()
{
  QFETCH( QStringList, soundings );
  QFETCH( double, factor );
  QFETCH( QList<double>, kept );

  PrimitiveTable<PointPrimitive> points;
  points.addPoint( 1, 0.0, 0.0 );
  for ( const QString &sounding : soundings )
  {
    const QStringList parts = sounding.split( ' ' );
    points.appendPoint( 9, parts.at( 0 ).toDouble(), parts.at( 1 ).toDouble(), parts.at( 2 ).toDouble() );
  }
  PointLayerBuilder builder( nullptr, nullptr );
  builder.options.setSoundingThinning( factor );
  QList<double> depths;
  for ( const PointPrimitive &point : builder.thinSoundings( points ) )
    depths << point.z;
  QCOMPARE( depths, kept );
}

void TestSoundings::labelling()
{
  const ColorProfile profile = soundingProfile();
  PointLayerBuilder builder( nullptr, &profile );
  QCOMPARE( builder.soundingTextFormat().color(), QColor( 120, 120, 120 ) );
  QCOMPARE( builder.soundingTextFormat().size(), 9.0 );
  QCOMPARE( builder.soundingTextFormat().font().weight(), int( QFont::Normal ) );

  for ( const bool decimal : { false, true } )
  {
    std::unique_ptr<QgsVectorLayer> layer( PointLayerBuilder::createSoundingLayer( decimal ) );
    QVERIFY( layer );
    QCOMPARE( layer->fields().count(), decimal ? 9 : 7 );
    decimal ? builder.applyDecimalSoundingLabels( layer.get() ) : builder.applyIntegerSoundingLabels( layer.get() );
    QCOMPARE( layer->renderer()->type(), QStringLiteral( "nullSymbol" ) );
    QVERIFY( layer->labelsEnabled() );
    const QgsPalLayerSettings settings = static_cast<const QgsVectorLayerSimpleLabeling *>( layer->labeling() )->settings();
    QCOMPARE( settings.fieldName, QStringLiteral( "TEXT" ) );
    QCOMPARE( settings.placement, QgsPalLayerSettings::OverPoint );
    const QgsPropertyCollection &properties = settings.dataDefinedProperties();
    QCOMPARE( properties.property( QgsPalLayerSettings::Size ).field(), QStringLiteral( "FONT_SIZE" ) );
    QCOMPARE( properties.property( QgsPalLayerSettings::Color ).field(), QStringLiteral( "FONT_COLOR" ) );
    QCOMPARE( properties.property( QgsPalLayerSettings::Underline ).field(), QStringLiteral( "LBL_UNDERLINE" ) );
    QCOMPARE( properties.property( QgsPalLayerSettings::AlwaysShow ).expressionString(), QStringLiteral( "1" ) );
    // Only the decimal layer anchors its labels on the point, where Hali and Vali act.
    QCOMPARE( properties.isActive( QgsPalLayerSettings::PositionX ), decimal );
    QCOMPARE( properties.isActive( QgsPalLayerSettings::Hali ), decimal );
    if ( decimal )
    {
      QCOMPARE( properties.property( QgsPalLayerSettings::PositionY ).expressionString(), QStringLiteral( "y($geometry)" ) );
      QCOMPARE( properties.property( QgsPalLayerSettings::Vali ).field(), QStringLiteral( "LBL_VALIGN" ) );
    }
  }
}

VESK_QGIS_TEST_MAIN( TestSoundings )
#include "tst_renderer_soundings.moc"
