// The feature table as the catalogue's rules see it, on the real cells: what the rules draw
// depends on lists, reals and booleans arriving in the form the Feature Catalogue binds.

#include "catalogue/FeatureCatalogue.h"
#include "portrayal/rules/LuaFeatureTable.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"
#include "portrayal/PortrayalEngine.h"
#include "s101/S101Feature.h"
#include "s101/VeskS101Dataset.h"

#include "TestData.h"

#include <QDir>
#include <QtTest>

namespace
{

//! Whether the feature carries \a code with \a value; a null value asks for the code alone, "*" for any non-blank value.
bool hasAttribute( const S101Feature &feature, const QString &code, const QString &value )
{
  for ( const FeatureAttribute &attribute : feature.attributes )
  {
    if ( attribute.name != code )
      continue;
    if ( value.isNull() || attribute.value == value || ( value == QLatin1String( "*" ) && !attribute.value.trimmed().isEmpty() ) )
      return true;
  }
  return false;
}

} // namespace

class TestFeatureTableRealData : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void outcomes_data();
    void outcomes();

  private:
    //! The rule's strings of every geometry of the feature, joined with '|'.
    QString portray( const S101Feature &feature );

    PortrayalEngine engine;
};

void TestFeatureTableRealData::initTestCase()
{
  VESK_REQUIRE_REAL_DATA();
  QString error;
  QVERIFY2( FeatureCatalogue::loadGlobal( FeatureCatalogue::pathIn( TestData::dataDir() ), error ),
            qPrintable( error ) );
  engine.rootPath = PortrayalCatalogue::folderIn( TestData::dataDir() );
  QVERIFY( engine.initialise( FeatureCatalogue::instance() ) );
}

QString TestFeatureTableRealData::portray( const S101Feature &feature )
{
  QStringList all;
  for ( const SpatialAssociation &association : feature.spatialAssociations )
  {
    QStringList strings;
    engine.runPortrayalRule( ruleNameForFeatureType( feature.typeName ).toUtf8(), feature, strings, drawnKind( association.kind ) );
    all << strings;
  }
  return all.join( '|' );
}

void TestFeatureTableRealData::outcomes_data()
{
  QTest::addColumn<QString>( "folder" );
  QTest::addColumn<QString>( "type" );
  //! The attribute (and value) that selects the features checked.
  QTest::addColumn<QString>( "attribute" );
  QTest::addColumn<QString>( "value" );
  QTest::addColumn<QStringList>( "present" );
  QTest::addColumn<QString>( "absent" );

  // One light sector per sector characteristic is the common case: legs and arcs all the same.
  QTest::newRow( "sectored lights" ) << "s101" << "LightSectored" << "sectorCharacteristics" << QString()
                                     << QStringList { "AugmentedRay:", "ArcByRadius:" } << QString();
  // categoryOfOffshoreProductionArea is bound once: a number, not a list, so the wind farm symbol.
  QTest::newRow( "wind farms" ) << "s101" << "OffshoreProductionArea" << "categoryOfOffshoreProductionArea" << "1"
                                << QStringList { "PointInstruction:WNDFRM52" } << "CTYARE51";
  // orientationValue may repeat: orientationValue[1] is the rotation.
  QTest::newRow( "calling-in points" ) << "s164" << "RadioCallingInPoint" << "orientationValue" << QString()
                                       << QStringList { "Rotation:GeographicCRS," } << "RCLDEF01";
  // inTheWater is a boolean: a crane standing in the water is a hazard.
  QTest::newRow( "crane in the water" ) << "s164" << "Crane" << "inTheWater" << "true"
                                        << QStringList { "AlertReference:NavHazard", "ViewingGroup:12200" } << QString();
}

void TestFeatureTableRealData::outcomes()
{
  QFETCH( QString, folder );
  QFETCH( QString, type );
  QFETCH( QString, attribute );
  QFETCH( QString, value );
  QFETCH( QStringList, present );
  QFETCH( QString, absent );

  const QDir dir( TestData::path( "datasets/" + folder ) );
  int checked = 0;
  for ( const QString &name : dir.entryList( { "*.000" }, QDir::Files, QDir::Name ) )
  {
    VeskS101Dataset dataset;
    QString error;
    QVERIFY2( dataset.parse( dir.filePath( name ), FeatureCatalogue::instance(), error ), qPrintable( error ) );
    engine.setDataset( &dataset );
    for ( const S101Feature &feature : dataset.features )
    {
      if ( feature.typeName != type || !hasAttribute( feature, attribute, value ) )
        continue;
      // RadioCallingInPoint turns only with a traffic flow.
      if ( type == QLatin1String( "RadioCallingInPoint" ) && !hasAttribute( feature, "trafficFlow", "*" ) )
        continue;
      ++checked;
      const QString strings = portray( feature );
      const QString where = QStringLiteral( "%1 FRID %2: %3" ).arg( name ).arg( feature.recordId ).arg( strings.left( 300 ) );
      for ( const QString &item : qAsConst( present ) )
        QVERIFY2( strings.contains( item ), qPrintable( where ) );
      if ( !absent.isEmpty() )
        QVERIFY2( !strings.contains( absent ), qPrintable( where ) );
    }
    engine.setDataset( nullptr );
  }
  QVERIFY( checked > 0 );
}

QTEST_GUILESS_MAIN( TestFeatureTableRealData )
#include "tst_portrayal_featuretable_realdata.moc"
