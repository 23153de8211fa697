/*
 * Checks what VeskAttributeTable shows for single features and for query results, and which
 * highlight requests its clicks send. Most features are built by hand through the helpers below,
 * while one test takes a light from a real dataset. They go in through showFeature() or
 * showQueryResults(), and the tests read the tree items back by position, so a change in the order
 * of wreck()'s attributes also changes the expected rows. Labels, units and listed values come
 * from the global feature catalogue, which must be loaded before the first test.
 */
#include "app/VeskAttributeTable.h"
#include "catalogue/FeatureCatalogue.h"
#include "s101/VeskS101Dataset.h"

#include "AppTestSupport.h"
#include "QgisTestMain.h"
#include "TestData.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <memory>

namespace
{
// parent is the 1-based position of the enclosing attribute in the feature's list, and 0 stands
// for none. A parent of 2 thus means the second entry.
FeatureAttribute attribute( quint16 code, const QString &name, const QString &value, quint16 parent = 0 )
{
  FeatureAttribute a;
  a.numericCode = code;
  a.name = name;
  a.value = value;
  a.parentIndex = parent;
  return a;
}

// count ends up as the association code: record id 7 with count 3 is shown as "(NIAC: 3) [RRID:
// 7]".
FeatureAssociationEntry association( quint32 recordId, quint16 count, const QList<FeatureAttribute> &attributes = {} )
{
  FeatureAssociationEntry entry;
  entry.recordId = recordId;
  entry.associationCode = count;
  entry.attributes = attributes;
  return entry;
}

//! A wreck with listed values, a complex attribute with repeated sub-attributes and both kinds of association.
S101Feature wreck( int recordId )
{
  S101Feature feature( recordId, 12, QStringLiteral( "Wreck" ) );
  feature.addSpatialAssociation( PrimitiveKind::Point, 5 );
  // The second entry, featureName, is the parent of the three entries after it. "Gamma" repeats
  // the name attribute at the top level, and madeUpAttribute, the seventh entry, names the ninth
  // as its parent, which comes after it. CATWRK has to lead to the same catalogue entry as
  // categoryOfWreck.
  feature.attributes = {
    attribute( 10, QStringLiteral( "categoryOfWreck" ), QStringLiteral( "1" ) ),
    attribute( 20, QStringLiteral( "featureName" ), QString() ),
    attribute( 21, QStringLiteral( "name" ), QStringLiteral( "Alpha" ), 2 ),
    attribute( 21, QStringLiteral( "name" ), QStringLiteral( "Beta" ), 2 ),
    attribute( 22, QStringLiteral( "language" ), QStringLiteral( "eng" ), 2 ),
    attribute( 21, QStringLiteral( "name" ), QStringLiteral( "Gamma" ) ),
    attribute( 30, QStringLiteral( "madeUpAttribute" ), QStringLiteral( "7" ), 9 ),
    attribute( 31, QString(), QStringLiteral( "x" ) ),
    attribute( 11, QStringLiteral( "CATWRK" ), QStringLiteral( "2" ) ),
  };
  // The association with code 0 and record id 0 covers the row that is labelled without numbers.
  feature.informationAssociations = { association( 0, 0 ), association( 7, 3, { attribute( 40, QStringLiteral( "name" ), QStringLiteral( "Note" ) ) } ) };
  feature.featureAssociations = { association( 9, 2 ) };
  return feature;
}

// Joins both columns so that one comparison covers a row and a failure shows label and value
// together.
QStringList rowTexts( const QTreeWidgetItem *item )
{
  return { item->text( 0 ), item->text( 1 ) };
}
} // namespace

// Qt Test runs the private slots: initTestCase() once, init() and cleanup() around each test
// function and each of its data rows. valueUnits_data() is no test but supplies the rows for
// valueUnits().
class TestAttributeTable : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void featureWithCatalogueNames();
    void singleFeatureStaysOpen();
    void queryWithoutHits();
    void queryAcrossDatasets();
    void valueUnits_data();
    void valueUnits();
    void namesAndColumnWidth();
    void realFeatureNamedThroughCatalogue();
    void renamedTypeAndDerivedValues();

  private:
    // The sole owner of the widget, which has no parent. Row pointers taken in a test are valid no
    // longer than this table and its current content.
    std::unique_ptr<VeskAttributeTable> table;
};

// The catalogue is read from the test data directory, so that data is required first. When this
// function fails, Qt Test does not run the tests, which would otherwise compare against raw names.
void TestAttributeTable::initTestCase()
{
  VESK_REQUIRE_REAL_DATA();
  QString error;
  QVERIFY2( FeatureCatalogue::loadGlobal( FeatureCatalogue::pathIn( TestData::dataDir() ), error ), qPrintable( error ) );
}

// The table gets a fixed size and is shown because namesAndColumnWidth() compares a column with
// the width of the viewport.
void TestAttributeTable::init()
{
  table = std::make_unique<VeskAttributeTable>( nullptr );
  table->resize( 500, 700 );
  table->show();
}

void TestAttributeTable::cleanup()
{
  table.reset();
}

// Walks the whole tree of one feature: the dataset row, the feature row, its attributes and
// associations, and then the nested rows.
void TestAttributeTable::featureWithCatalogueNames()
{
  table->showFeature( wreck( 42 ), QStringLiteral( "/charts/tiny.000" ) );
  QCOMPARE( table->topLevelItemCount(), 1 );
  const QTreeWidgetItem *datasetRow = table->topLevelItem( 0 );
  QCOMPARE( datasetRow->text( 0 ), QStringLiteral( "tiny.000" ) );
  QVERIFY( datasetRow->font( 0 ).bold() );
  const QTreeWidgetItem *featureRow = datasetRow->child( 0 );
  // The type, the record id and the feature's own name.
  QCOMPARE( featureRow->text( 0 ), QStringLiteral( "Wreck [FRID: 42] \u2014 Alpha" ) );
  QVERIFY( featureRow->font( 0 ).bold() );
  // The row carries the record id and the full path, although its dataset row shows just the file
  // name. singleFeatureStaysOpen() expects the same pair in the highlight request.
  QCOMPARE( featureRow->data( 0, VeskAttributeTable::RoleRecordId ).value<quint32>(), 42u );
  QCOMPARE( featureRow->data( 0, VeskAttributeTable::RoleFeaturePath ).toString(), QStringLiteral( "/charts/tiny.000" ) );

  // Of the nine attributes in wreck() three are nested under featureName, which leaves six rows
  // here; two information associations and one feature association make nine again.
  const QList<QStringList> expected = {
    { QStringLiteral( "Category of Wreck" ), QStringLiteral( "1 - Non-Dangerous Wreck" ) },
    { QStringLiteral( "Feature Name" ), QString() },
    { QStringLiteral( "Name" ), QStringLiteral( "Gamma" ) },
    // A parent that comes later in the list: placed under the feature; unknown to the catalogue: raw.
    { QStringLiteral( "madeUpAttribute" ), QStringLiteral( "7" ) },
    { QStringLiteral( "31" ), QStringLiteral( "x" ) },
    { QStringLiteral( "Category of Wreck" ), QStringLiteral( "2 - Dangerous Wreck" ) },
    { QStringLiteral( "Information Association" ), QString() },
    { QStringLiteral( "Information Association (NIAC: 3) [RRID: 7]" ), QString() },
    { QStringLiteral( "Feature Association (NFAC: 2) [RRID: 9]" ), QString() },
  };
  // QCOMPARE leaves the function on a mismatch, so the loop below cannot reach a child that does
  // not exist.
  QCOMPARE( featureRow->childCount(), expected.size() );
  for ( int i = 0; i < expected.size(); ++i )
    QCOMPARE( rowTexts( featureRow->child( i ) ), expected.at( i ) );

  const QTreeWidgetItem *featureName = featureRow->child( 1 );
  QCOMPARE( featureName->childCount(), 3 );
  // Names are numbered because two of them share a parent. The single language has no number, and
  // neither has "Gamma", which stands alone at the top level.
  QCOMPARE( rowTexts( featureName->child( 0 ) ), ( QStringList { QStringLiteral( "Name [1]" ), QStringLiteral( "Alpha" ) } ) );
  QCOMPARE( rowTexts( featureName->child( 1 ) ), ( QStringList { QStringLiteral( "Name [2]" ), QStringLiteral( "Beta" ) } ) );
  QCOMPARE( rowTexts( featureName->child( 2 ) ), ( QStringList { QStringLiteral( "Language" ), QStringLiteral( "eng" ) } ) );

  // Row 7 is the second information association, the one with an attribute of its own.
  const QTreeWidgetItem *information = featureRow->child( 7 );
  QVERIFY( information->font( 0 ).italic() );
  // Enabled and nothing else: the row cannot be selected.
  QCOMPARE( information->flags(), Qt::ItemIsEnabled );
  QCOMPARE( rowTexts( information->child( 0 ) ), ( QStringList { QStringLiteral( "Name" ), QStringLiteral( "Note" ) } ) );
}

// After showFeature() a collapsed row opens again at once. queryAcrossDatasets() checks the
// opposite for query results.
void TestAttributeTable::singleFeatureStaysOpen()
{
  table->showFeature( wreck( 42 ), QStringLiteral( "/charts/tiny.000" ) );
  QTreeWidgetItem *featureName = table->topLevelItem( 0 )->child( 0 )->child( 1 );
  QVERIFY( featureName->isExpanded() );
  table->collapseItem( featureName );
  QVERIFY( featureName->isExpanded() );

  QSignalSpy spy( table.get(), &VeskAttributeTable::featureHighlightRequested );
  // Emitting the table's own signal stands for the mouse click. An attribute row requests no
  // highlight, whereas the feature row requests one with path and record id.
  emit table->itemClicked( featureName, 0 );
  QCOMPARE( spy.count(), 0 );
  emit table->itemClicked( table->topLevelItem( 0 )->child( 0 ), 0 );
  QCOMPARE( spy.count(), 1 );
  QCOMPARE( spy.at( 0 ), ( QVariantList { QStringLiteral( "/charts/tiny.000" ), QVariant::fromValue<quint32>( 42 ) } ) );
}

void TestAttributeTable::queryWithoutHits()
{
  VeskS101Dataset dataset;
  // The dataset does hold a feature, so the message below results from the empty list of hits and
  // not from an empty dataset.
  dataset.features.push_back( wreck( 42 ) );
  table->showQueryResults( dataset, {}, QStringLiteral( "/charts/tiny.000" ), false );
  QCOMPARE( table->topLevelItemCount(), 1 );
  QCOMPARE( table->topLevelItem( 0 )->text( 0 ), QStringLiteral( "No objects found" ) );

  QSignalSpy spy( table.get(), &VeskAttributeTable::featureHighlightRequested );
  // The placeholder row belongs to no feature: a click on it must neither request a highlight nor
  // change the table.
  emit table->itemClicked( table->topLevelItem( 0 ), 0 );
  QCOMPARE( spy.count(), 0 );
  QCOMPARE( table->topLevelItemCount(), 1 );

  table->clearTable();
  QCOMPARE( table->topLevelItemCount(), 0 );
}

// Both datasets hold a wreck with record id 42, so the rows can be told apart by their dataset
// path but not by the id.
void TestAttributeTable::queryAcrossDatasets()
{
  VeskS101Dataset a;
  a.features.push_back( wreck( 42 ) );
  VeskS101Dataset b;
  b.features.push_back( wreck( 42 ) );
  // With neither type name nor geometry this feature is labelled by its type code and sorted after
  // the wreck, which is a point.
  b.features.push_back( S101Feature( 7, 99, QString() ) );

  table->showQueryResults( a, { 42 }, QStringLiteral( "/charts/a.000" ), false );
  QTreeWidgetItem *rowA = table->topLevelItem( 0 );
  // As long as one dataset is listed, its row is bold and open.
  QVERIFY( rowA->font( 0 ).bold() );
  QVERIFY( rowA->isExpanded() );

  // The last argument keeps the rows already listed and adds this dataset below them. With two
  // datasets both rows turn plain and closed, the earlier one included.
  table->showQueryResults( b, { 42, 7 }, QStringLiteral( "/charts/b.000" ), true );
  QCOMPARE( table->topLevelItemCount(), 2 );
  QTreeWidgetItem *rowB = table->topLevelItem( 1 );
  QVERIFY( !rowA->font( 0 ).bold() );
  QVERIFY( !rowA->isExpanded() );
  QVERIFY( !rowB->font( 0 ).bold() );
  QVERIFY( !rowB->isExpanded() );
  // Points first, then what has no geometry.
  QCOMPARE( rowB->child( 1 )->text( 0 ), QStringLiteral( "NFTC_99 [FRID: 7]" ) );
  QCOMPARE( table->firstListedFeature(), qMakePair( QStringLiteral( "/charts/a.000" ), 42u ) );

  // A click on a feature row of the second dataset bolds it and its dataset and opens it whole.
  QSignalSpy spy( table.get(), &VeskAttributeTable::featureHighlightRequested );
  QTreeWidgetItem *wreckB = rowB->child( 0 );
  emit table->itemClicked( wreckB, 0 );
  QCOMPARE( spy.count(), 1 );
  QCOMPARE( spy.at( 0 ), ( QVariantList { QStringLiteral( "/charts/b.000" ), QVariant::fromValue<quint32>( 42 ) } ) );
  QVERIFY( wreckB->font( 0 ).bold() );
  // Child 1 is the wreck's featureName, a level below the clicked row; its state shows that the
  // opening reaches the nested rows too.
  QVERIFY( wreckB->child( 1 )->isExpanded() );
  QVERIFY( rowB->font( 0 ).bold() );
  QVERIFY( !rowA->font( 0 ).bold() );

  // In query mode rows stay collapsed.
  table->collapseItem( wreckB );
  // This is the same call that springs open again in singleFeatureStaysOpen().
  QVERIFY( !wreckB->isExpanded() );

  // A click on a dataset row bolds and opens that one only.
  emit table->itemClicked( rowA, 0 );
  QVERIFY( rowA->font( 0 ).bold() );
  QVERIFY( rowA->isExpanded() );
  QVERIFY( !rowB->font( 0 ).bold() );
  QVERIFY( !rowB->isExpanded() );
}

// Each row becomes a separate run of valueUnits() with a fresh table: attribute name, raw value
// and the text expected in the second column.
void TestAttributeTable::valueUnits_data()
{
  QTest::addColumn<QString>( "name" );
  QTest::addColumn<QString>( "value" );
  QTest::addColumn<QString>( "shown" );

  QTest::newRow( "metres" ) << "height" << "20" << "20 m";
  QTest::newRow( "seconds" ) << "signalPeriod" << "15" << "15 s";
  // The signs for degrees and minutes of arc follow the number directly, while the letter units
  // are set off by a space.
  QTest::newRow( "degrees" ) << "orientationValue" << "45.5" << "45.5\u00b0";
  QTest::newRow( "nautical miles" ) << "valueOfNominalRange" << "10" << "10 M";
  QTest::newRow( "minutes of arc" ) << "valueOfAnnualChangeInMagneticVariation" << "5" << "5'";
  QTest::newRow( "listed value" ) << "categoryOfWreck" << "1" << "1 - Non-Dangerous Wreck";
  QTest::newRow( "no unit in the catalogue" ) << "scaleMinimum" << "22000" << "22000";
  // The attribute has a unit, as the first row shows, but text that is no number is shown without
  // it.
  QTest::newRow( "not a number" ) << "height" << "unknown" << "unknown";
}

void TestAttributeTable::valueUnits()
{
  QFETCH( QString, name );
  QFETCH( QString, value );
  QFETCH( QString, shown );
  S101Feature feature( 3, 1, QStringLiteral( "Thing" ) );
  // The code is 1 for each data row, so the unit can be found through the name alone.
  feature.attributes = { attribute( 1, name, value ) };
  table->showFeature( feature, QStringLiteral( "/charts/tiny.000" ) );
  QCOMPARE( table->topLevelItem( 0 )->child( 0 )->child( 0 )->text( 1 ), shown );
}

void TestAttributeTable::namesAndColumnWidth()
{
  // A surface, a curve and a point hit by one query: the point first. The name shown is the one
  // marked for display, whichever comes first.
  VeskS101Dataset dataset;
  // The order is the reverse of the one expected in the table, so rows left in the order of the
  // dataset would fail.
  const QList<QPair<int, PrimitiveKind>> features { { 1, PrimitiveKind::Surface }, { 2, PrimitiveKind::Curve }, { 3, PrimitiveKind::Point } };
  for ( const auto &entry : features )
  {
    S101Feature feature( entry.first, 5, QStringLiteral( "Thing" ) );
    feature.addSpatialAssociation( entry.second, 10 );
    dataset.features.push_back( std::move( feature ) );
  }
  // back() is the point, record 3. Its first name, entry 2, has usage 2 and its second, entry 5,
  // has usage 1; the second is expected in the label. The parents 1 and 4 are the positions of the
  // two featureName entries.
  dataset.features.back().attributes = {
    attribute( 20, QStringLiteral( "featureName" ), QString() ),
    attribute( 21, QStringLiteral( "name" ), QStringLiteral( "Er Vilar" ), 1 ),
    attribute( 23, QStringLiteral( "nameUsage" ), QStringLiteral( "2" ), 1 ),
    attribute( 20, QStringLiteral( "featureName" ), QString() ),
    attribute( 21, QStringLiteral( "name" ), QStringLiteral( "Phare des H\u00e9aux de Br\u00e9hat" ), 4 ),
    attribute( 23, QStringLiteral( "nameUsage" ), QStringLiteral( "1" ), 4 ),
    attribute( 24, QStringLiteral( "estimatedRangeOfTransmission" ), QStringLiteral( "12" ) ),
  };
  table->showQueryResults( dataset, { 1, 2, 3 }, QStringLiteral( "/charts/tiny.000" ), false );
  const QTreeWidgetItem *datasetRow = table->topLevelItem( 0 );
  QStringList rows;
  for ( int i = 0; i < datasetRow->childCount(); ++i )
    rows << datasetRow->child( i )->text( 0 );
  QCOMPARE( rows, ( QStringList { QStringLiteral( "Thing [FRID: 3] \u2014 Phare des H\u00e9aux de Br\u00e9hat" ), QStringLiteral( "Thing [FRID: 2]" ),
                                  QStringLiteral( "Thing [FRID: 1]" ) } ) );

  // Opened, the attribute names are shown whole: the column is as wide as they need.
  table->expandItem( datasetRow->child( 0 ) );
  // Rows 0 and 1 are the two featureName entries, which makes the range the third child.
  QTreeWidgetItem *range = datasetRow->child( 0 )->child( 2 );
  QCOMPARE( range->text( 1 ), QStringLiteral( "12 M" ) );
  QVERIFY( table->columnWidth( 0 ) >= table->fontMetrics().horizontalAdvance( range->text( 0 ) ) );
  // The upper bound leaves part of the viewport to the value column.
  QVERIFY( table->columnWidth( 0 ) < table->viewport()->width() );
}

// Takes the path from file to table: parse() decodes a real chart with the loaded catalogue, and
// its first LightAllAround feature is shown. light points into dataset.features, so the dataset
// has to outlive its use.
void TestAttributeTable::realFeatureNamedThroughCatalogue()
{
  VeskS101Dataset dataset;
  QString error;
  QVERIFY2( dataset.parse( TestData::path( QStringLiteral( "datasets/s101/101FR00471530.000" ) ), FeatureCatalogue::instance(), error ), qPrintable( error ) );
  const S101Feature *light = nullptr;
  for ( const S101Feature &feature : dataset.features )
  {
    if ( feature.typeName == QLatin1String( "LightAllAround" ) )
    {
      light = &feature;
      break;
    }
  }
  QVERIFY( light );

  table->showFeature( *light, QStringLiteral( "/charts/real.000" ) );
  const QTreeWidgetItem *featureRow = table->topLevelItem( 0 )->child( 0 );
  QStringList labels;
  for ( int i = 0; i < featureRow->childCount(); ++i )
    labels << featureRow->child( i )->text( 0 );
  const int colour = labels.indexOf( QStringLiteral( "Colour" ) );
  // On failure the message lists the labels that were found.
  QVERIFY2( colour >= 0, qPrintable( labels.join( QStringLiteral( ", " ) ) ) );
  // Expects a listed value with its text, in the form of "2 - Dangerous Wreck"; a bare number
  // would not match.
  QVERIFY( QRegularExpression( QStringLiteral( "^\\d+ - \\S" ) ).match( featureRow->child( colour )->text( 1 ) ).hasMatch() );
}

// Covers a feature whose type is named differently in the file and an attribute marked as derived.
void TestAttributeTable::renamedTypeAndDerivedValues()
{
  S101Feature rock( 7, 3, QStringLiteral( "UnderwaterAwashRock" ) );
  S101Feature beacon( 8, 4, QStringLiteral( "LateralBeacon" ) );
  // With this set the label shows both names, the file's own in parentheses. The rock leaves it
  // unset and shows one name.
  beacon.fileTypeName = QStringLiteral( "BeaconLateral" );
  FeatureAttribute depth = attribute( 0, QStringLiteral( "surroundingDepth" ), QStringLiteral( "50" ) );
  depth.derived = true;
  rock.attributes = { attribute( 10, QStringLiteral( "waterLevelEffect" ), QStringLiteral( "3" ) ), depth };

  table->showFeature( beacon, QStringLiteral( "/charts/old.000" ) );
  QCOMPARE( table->topLevelItem( 0 )->child( 0 )->text( 0 ), QStringLiteral( "LateralBeacon (BeaconLateral) [FRID: 8]" ) );
  // The second call replaces the beacon, so the first top-level row now belongs to the rock.
  table->showFeature( rock, QStringLiteral( "/charts/old.000" ) );
  const QTreeWidgetItem *row = table->topLevelItem( 0 )->child( 0 );
  QCOMPARE( row->text( 0 ), QStringLiteral( "UnderwaterAwashRock [FRID: 7]" ) );
  // The derived mark is added to the label, and the value still gets its unit.
  QCOMPARE( rowTexts( row->child( 1 ) ), ( QStringList { QStringLiteral( "Surrounding Depth (derived)" ), QStringLiteral( "50 m" ) } ) );
  QCOMPARE( row->child( 0 )->text( 0 ), QStringLiteral( "Water Level Effect" ) );
}

// The moc output is included after this because the Q_OBJECT class is declared in a .cpp file and
// not in a header.
VESK_QGIS_TEST_MAIN( TestAttributeTable )
#include "tst_app_attributetable.moc"
