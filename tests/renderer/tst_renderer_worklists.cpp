/*
 * Checks how S101Renderer::LayerWorkLists sorts a dataset's features into point, curve and surface
 * lists, into type codes by spatial record, and into counts of features without geometry. A row
 * pairs a short text that describes features with a text of the lists expected from them. fill()
 * turns the first text into a VeskS101Dataset in memory, with no file parsed, and summary() turns
 * the built lists into the second form, so one string comparison covers all seven results. The
 * catalogue is loaded from the XML constant and settles which types may stand without geometry.
 */
#include "catalogue/FeatureCatalogue.h"
#include "renderer/LayerWorkLists.h"
#include "s101/VeskS101Dataset.h"

#include <QtTest>

#include <algorithm>
#include <limits>

namespace
{
/**
 * A dataset of the features in \a spec: "Type code: kind id ..." per feature, ";" between
 * features, with kind one of point, multipoint, curve, composite, surface. A curve refers to its
 * record; a composite names the curves it resolved to after ">" ("composite 50>1,3").
 * Points 1 and 2 have no depth; multipoint 4 has depths, multipoint 9 only a member without.
 * Curves 1 to 3 exist.
 */
void fill( VeskS101Dataset &dataset, const QString &spec )
{
  // Five entries follow: points 1 and 2, two members of multipoint 4 and one of multipoint 9. The
  // tables are filled before the features because findCurve() below looks a curve up at once.
  dataset.points.reserve( 5 );
  dataset.points.addPoint( 1, 1.0, 1.0 );
  dataset.points.addPoint( 2, 2.0, 2.0 );
  dataset.points.appendPoint( 4, 3.0, 3.0, 5.0 );
  dataset.points.appendPoint( 4, 4.0, 4.0, 7.5 );
  dataset.points.appendPoint( 9, 5.0, 5.0, std::numeric_limits<double>::quiet_NaN() );
  dataset.curves.reserve( 3 );
  for ( int id = 1; id <= 3; ++id )
    dataset.curves.addCurve( id, { QPointF( id, 0.0 ), QPointF( id, 1.0 ) }, 0 );

  const QHash<QString, PrimitiveKind> kinds { { "point", PrimitiveKind::Point },
                                              { "multipoint", PrimitiveKind::MultiPoint },
                                              { "curve", PrimitiveKind::Curve },
                                              { "composite", PrimitiveKind::CompositeCurve },
                                              { "surface", PrimitiveKind::Surface } };
  // Incremented before use, so the first feature is 101. These identifiers do not show in the
  // summary, which names features by their position in the dataset.
  int recordId = 100;
  for ( const QString &featureSpec : spec.split( ';' ) )
  {
    // "Buoy 7: point 1" gives the head "Buoy", "7" and the words "point", "1".
    const QStringList head = featureSpec.section( ':', 0, 0 ).split( ' ', Qt::SkipEmptyParts );
    S101Feature feature( ++recordId, static_cast<quint16>( head.value( 1 ).toUInt() ), head.value( 0 ) );
    const QStringList words = featureSpec.section( ':', 1 ).split( ' ', Qt::SkipEmptyParts );
    // Words are taken in pairs. "Meta 5:" has none, so that feature gets no association at all.
    for ( int i = 0; i + 1 < words.size(); i += 2 )
    {
      // QHash::value() gives a default value for an unknown word, so a misspelt kind is not
      // reported here.
      const PrimitiveKind kind = kinds.value( words.at( i ) );
      const QString target = words.at( i + 1 );
      // For "50>1,3" the association names record 50, while the loop below adds curves 1 and 3 as
      // the resolved parts.
      feature.addSpatialAssociation( kind, target.section( '>', 0, 0 ).toInt() );
      if ( kind == PrimitiveKind::Curve )
        feature.addCurveRef( dataset.curves.findCurve( target.toInt() ) );
      // A target without ">" has an empty second section, so this loop does not run for it.
      for ( const QString &part : target.section( '>', 1 ).split( ',', Qt::SkipEmptyParts ) )
        feature.addCurveRef( dataset.curves.findCurve( part.toInt() ) );
    }
    dataset.features.push_back( std::move( feature ) );
  }
}

// A QHash has no fixed iteration order, so the items are sorted to give a stable text. The sort is
// by characters: "10:1" comes before "2:1".
template <typename T>
QString joined( const QHash<T, int> &counts )
{
  QStringList items;
  for ( auto it = counts.constBegin(); it != counts.constEnd(); ++it )
    items << QStringLiteral( "%1:%2" ).arg( it.key() ).arg( it.value() );
  std::sort( items.begin(), items.end() );
  return items.join( ',' );
}

// Widens the codes to int so that the template above does the sorting and formatting.
QString joined( const QHash<int, quint16> &typeCodes )
{
  QHash<int, int> counts;
  for ( auto it = typeCodes.constBegin(); it != typeCodes.constEnd(); ++it )
    counts.insert( it.key(), it.value() );
  return joined( counts );
}

// Keeps the order of the list, unlike the hash overloads, so the comparison also checks the order
// in which features were listed.
QString joined( const QList<qsizetype> &positions )
{
  QStringList items;
  for ( const qsizetype position : positions )
    items << QString::number( position );
  return items.join( ',' );
}

//! "P=positions C=positions S=positions p=id:code c=... s=... none=type:count".
QString summary( const S101Renderer::LayerWorkLists &lists )
{
  // The arg() overload with several strings replaces all markers in one pass, so a "%" inside a
  // type name could not be taken for a marker.
  return QStringLiteral( "P=%1 C=%2 S=%3 p=%4 c=%5 s=%6 none=%7" )
    .arg( joined( lists.pointFeatures() ), joined( lists.curveFeatures() ), joined( lists.surfaceFeatures() ),
          joined( lists.pointTypeCodes() ), joined( lists.curveTypeCodes() ), joined( lists.surfaceTypeCodes() ),
          joined( lists.noGeometryCounts() ) );
}
//! Aggregates that may stand without geometry, and a buoy that must have a point.
const char *const kCatalogue = R"(<?xml version="1.0"?>
<S100_FC_FeatureCatalogue><S100_FC_FeatureTypes>
  <S100_FC_FeatureType><code>Bridge</code><alias>BRIDGE</alias><permittedPrimitives>curve</permittedPrimitives><permittedPrimitives>surface</permittedPrimitives><permittedPrimitives>noGeometry</permittedPrimitives></S100_FC_FeatureType>
  <S100_FC_FeatureType><code>RangeSystem</code><alias>RANGES</alias><permittedPrimitives>curve</permittedPrimitives><permittedPrimitives>noGeometry</permittedPrimitives></S100_FC_FeatureType>
  <S100_FC_FeatureType><code>Buoy</code><alias>BUOY</alias><permittedPrimitives>point</permittedPrimitives></S100_FC_FeatureType>
</S100_FC_FeatureTypes></S100_FC_FeatureCatalogue>
)";
} // namespace

// Qt Test calls the _data slot first and then runs sortsFeatures() once per row. Q_OBJECT in a
// .cpp file needs the .moc include at the end.
class TestWorkLists : public QObject
{
    Q_OBJECT

  private slots:
    void sortsFeatures_data();
    void sortsFeatures();
};

void TestWorkLists::sortsFeatures_data()
{
  QTest::addColumn<QString>( "features" );
  QTest::addColumn<QString>( "lists" );

  QTest::newRow( "point" ) << "Buoy 7: point 1" << "P=0 C= S= p=1:7 c= s= none=";
  // Both features are listed, but point 1 keeps code 7 from the buoy; the light gives its 75 to
  // point 2 alone.
  QTest::newRow( "point shared: the first feature's type" ) << "Buoy 7: point 1; Light 75: point 1 point 2"
                                                            << "P=0,1 C= S= p=1:7,2:75 c= s= none=";
  // The feature enters no list, yet it is not counted under none either: members with depths are
  // enough to count as geometry.
  QTest::newRow( "multipoint with depths: the soundings" ) << "Sounding 129: multipoint 4" << "P= C= S= p= c= s= none=";
  QTest::newRow( "multipoint without depths" ) << "Sounding 129: multipoint 9" << "P= C= S= p= c= s= none=Sounding:1";
  // Point 2 puts the feature into P, so the multipoint without depths does not add it to none.
  QTest::newRow( "multipoint beside a point" ) << "Rock 12: multipoint 9 point 2" << "P=0 C= S= p=2:12 c= s= none=";
  QTest::newRow( "curve" ) << "Coastline 30: curve 2" << "P= C=0 S= p= c=2:30 s= none=";
  QTest::newRow( "composite curve: its resolved curves" ) << "Coastline 30: composite 50>1,3" << "P= C=0 S= p= c=1:30,3:30 s= none=";
  QTest::newRow( "curve shared" ) << "Coastline 30: curve 1; DepthContour 31: curve 1 curve 3"
                                  << "P= C=0,1 S= p= c=1:30,3:31 s= none=";
  QTest::newRow( "curve that did not resolve: portrayed, nothing drawn" ) << "Line 6: curve 80" << "P= C=0 S= p= c= s= none=";
  QTest::newRow( "surface" ) << "LandArea 40: surface 5" << "P= C= S=0 p= c= s=5:40 none=";
  QTest::newRow( "point and surface: both lists" ) << "Mooring 20: point 2 surface 5" << "P=0 C= S=0 p=2:20 c= s=5:20 none=";
  // Positions count the features without geometry too: the buoy is third and therefore 2.
  QTest::newRow( "no geometry, counted by type" ) << "Meta 5:; Meta 5:; Buoy 7: point 1; Other 6:"
                                                  << "P=2 C= S= p=1:7 c= s= none=Meta:2,Other:1";
  // Bridge and RangeSystem permit noGeometry in kCatalogue and Buoy does not, so only the buoy is
  // counted. The second Bridge has curve 2 and is listed at position 3.
  QTest::newRow( "no geometry where the catalogue permits none: not counted" ) << "Bridge 3:; RangeSystem 4:; Buoy 7:; Bridge 3: curve 2"
                                                                              << "P= C=3 S= p= c=2:3 s= none=Buoy:1";
}

void TestWorkLists::sortsFeatures()
{
  QFETCH( QString, features );
  QFETCH( QString, lists );

  VeskS101Dataset dataset;
  fill( dataset, features );
  FeatureCatalogue catalogue;
  QString error;
  // Stops the row with the loader's message, so an unreadable catalogue does not show up as wrong
  // lists.
  QVERIFY2( catalogue.loadBytes( kCatalogue, error ), qPrintable( error ) );
  QCOMPARE( summary( S101Renderer::LayerWorkLists( dataset, &catalogue ) ), lists );
}

QTEST_GUILESS_MAIN( TestWorkLists )
#include "tst_renderer_worklists.moc"
