/*
 * Tests how colour tokens and symbol names of a catalogue are resolved. ColorProfile reads one
 * palette of a profile file into a table of colours, and SymbolLibrary turns the symbols of a
 * PortrayalCatalogue into paths of files on disk. Both must be loaded before a lookup, and each
 * load replaces what the last one left. Small profiles are put together by item(), rgb() and
 * profile(), while symbol tests fill a catalogue by hand and create the files they need.
 */
#include "portrayal/catalogue/ColorProfile.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"
#include "portrayal/catalogue/SymbolLibrary.h"

#include "TestData.h"
#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest/QtTest>

namespace
{
// The channels are passed as ready markup, so a test can leave one out or spoil it. The cie block
// in front holds other numbers, which must not end up in the colour.
QByteArray item( const QByteArray &token, const QByteArray &rgb )
{
  return "<item token=\"" + token + "\"><cie><xyL><x>0.1</x></xyL></cie><srgb>" + rgb + "</srgb></item>";
}

QByteArray rgb( const QByteArray &r, const QByteArray &g, const QByteArray &b )
{
  return "<red>" + r + "</red><green>" + g + "</green><blue>" + b + "</blue>";
}

// Only the root is prefixed, and an empty colors element comes before the palettes, which the
// reader has to step over.
QByteArray profile( const QByteArray &palettes )
{
  return "<?xml version=\"1.0\"?>\n<cp:colorProfile xmlns:cp=\"urn:cp\"><colors/>" + palettes + "</cp:colorProfile>";
}
}

class TestColorProfile : public QObject
{
    Q_OBJECT

  private slots:
    void realDayPalette();
    void paletteItems();
    void paletteSelection_data();
    void paletteSelection();
    void symbolsOfRealCatalogue();
    void symbolLookups();
    void fallbackSymbol_data();
    void fallbackSymbol();
};

void TestColorProfile::realDayPalette()
{
  VESK_REQUIRE_REAL_DATA();
  ColorProfile profile;
  QVERIFY( profile.load( QDir( PortrayalCatalogue::folderIn( TestData::dataDir() ) ).filePath( QStringLiteral( "ColorProfiles/colorProfile.xml" ) ) ) );
  QCOMPARE( profile.colors.size(), 67 );
  QCOMPARE( profile.color( QStringLiteral( "NODTA" ) ), QColor( 147, 174, 187 ) );
  // Tokens are looked up without regard to case. Checking that CHBLK is valid matters because two
  // unknown tokens would also compare equal.
  QCOMPARE( profile.color( QStringLiteral( "chblk" ) ), profile.color( QStringLiteral( "CHBLK" ) ) );
  QVERIFY( profile.color( QStringLiteral( "CHBLK" ) ).isValid() );
  // The second argument is returned for an unknown token. Without it the answer is an invalid
  // colour.
  QCOMPARE( profile.color( QStringLiteral( "NOSUCH" ), Qt::red ), QColor( Qt::red ) );
  QVERIFY( !profile.color( QString() ).isValid() );

  // The palette is chosen while loading, so it has to be set before load(). Setting it alone
  // leaves the old colours in the table.
  profile.palette = ColorProfile::Palette::Night;
  QVERIFY( profile.load( QDir( PortrayalCatalogue::folderIn( TestData::dataDir() ) ).filePath( QStringLiteral( "ColorProfiles/colorProfile.xml" ) ) ) );
  QVERIFY( profile.color( QStringLiteral( "NODTA" ) ) != QColor( 147, 174, 187 ) );
}

void TestColorProfile::paletteItems()
{
  QTemporaryDir dir;
  // Only GOOD, MIXED and NESTED survive. Dropped are channels that are no number, above 255, below
  // 0 or missing, an empty token, and values not inside srgb. An item within another element of
  // the palette counts, but a second Day palette is ignored.
  const QString path = TestFiles::writeFile( dir, QStringLiteral( "cp.xml" ), profile(
    "<palette name=\"Day\">"
    + item( "GOOD", rgb( "1", "2", "3" ) )
    + item( "NOTNUM", rgb( "red", "2", "3" ) )
    + item( "TOOBIG", rgb( "256", "2", "3" ) )
    + item( "NEGATIVE", rgb( "-1", "2", "3" ) )
    + item( "MISSING", "<red>1</red><green>2</green>" )
    + item( "", rgb( "4", "5", "6" ) )
    + "<item token=\"NOSRGB\"><red>1</red><green>2</green><blue>3</blue></item>"
    + item( "mixed", rgb( "10", "20", "30" ) )
    + item( "MIXED", rgb( " 40 ", "50", "60" ) )
    + "<group>" + item( "NESTED", rgb( "7", "8", "9" ) ) + "</group>"
    + "</palette>"
    "<palette name=\"Day\">" + item( "SECOND", rgb( "1", "1", "1" ) ) + "</palette>" ) );

  ColorProfile profile;
  QVERIFY( profile.load( path ) );
  // The table is keyed by the token in capitals, so "mixed" and "MIXED" share one entry. The later
  // one wins with 40, 50, 60, and the blanks around 40 are cut off.
  QStringList tokens = profile.colors.keys();
  tokens.sort();
  QCOMPARE( tokens, QStringList( { "GOOD", "MIXED", "NESTED" } ) );
  QCOMPARE( profile.color( QStringLiteral( "good" ) ), QColor( 1, 2, 3 ) );
  QCOMPARE( profile.color( QStringLiteral( "Mixed" ) ), QColor( 40, 50, 60 ) );
  QCOMPARE( profile.color( QStringLiteral( "GOOD" ) ).alpha(), 255 );
}

void TestColorProfile::paletteSelection_data()
{
  QTest::addColumn<QByteArray>( "content" );
  QTest::addColumn<bool>( "write" );
  QTest::addColumn<int>( "palette" );
  QTest::addColumn<QColor>( "expected" );

  // Each palette gives T its own colour, so the colour tells which was read. The wanted palette is
  // put last where both are present, so that picking the first one would fail.
  const QByteArray day = "<palette name=\"Day\">" + item( "T", rgb( "1", "1", "1" ) ) + "</palette>";
  const QByteArray dusk = "<palette name=\"Dusk\">" + item( "T", rgb( "2", "2", "2" ) ) + "</palette>";
  QTest::newRow( "day" ) << profile( dusk + day ) << true << 0 << QColor( 1, 1, 1 );
  QTest::newRow( "dusk" ) << profile( day + dusk ) << true << 1 << QColor( 2, 2, 2 );
  // 7 stands outside the palettes used here, where 0 selects Day and 1 Dusk. Such a value falls
  // back to Day instead of failing.
  QTest::newRow( "unknown palette value reads Day" ) << profile( dusk + day ) << true << 7 << QColor( 1, 1, 1 );
  QTest::newRow( "palette name is case-sensitive" )
      << profile( "<palette name=\"day\">" + item( "T", rgb( "1", "1", "1" ) ) + "</palette>" ) << true << 0 << QColor();
  QTest::newRow( "palette without usable item" )
      << profile( "<palette name=\"Day\">" + item( "T", rgb( "x", "1", "1" ) ) + "</palette>" ) << true << 0 << QColor();
  QTest::newRow( "missing file" ) << QByteArray() << false << 0 << QColor();
  // The cut after 80 bytes falls inside the start tag of the palette, just behind "name=".
  QTest::newRow( "malformed" ) << profile( day ).left( 80 ) << true << 0 << QColor();
  QTest::newRow( "empty" ) << QByteArray() << true << 0 << QColor();
}

void TestColorProfile::paletteSelection()
{
  QFETCH( QByteArray, content );
  QFETCH( bool, write );
  QFETCH( int, palette );
  QFETCH( QColor, expected );

  QTemporaryDir dir;
  const QString path = write ? TestFiles::writeFile( dir, QStringLiteral( "cp.xml" ), content ) : dir.filePath( QStringLiteral( "cp.xml" ) );
  ColorProfile profile;
  profile.colors.insert( QStringLiteral( "OLD" ), Qt::black );
  profile.palette = static_cast<ColorProfile::Palette>( palette );
  // The expected colour also tells whether load() should succeed: an invalid one marks the failing
  // rows.
  QCOMPARE( profile.load( path ), expected.isValid() );
  QCOMPARE( profile.color( QStringLiteral( "T" ) ), expected );
  // The planted entry must vanish in any case. After a failure the table is empty, so no colours
  // of an earlier profile linger.
  QVERIFY( !profile.colors.contains( QStringLiteral( "OLD" ) ) );
  if ( !expected.isValid() )
    QVERIFY( profile.colors.isEmpty() );
}

void TestColorProfile::symbolsOfRealCatalogue()
{
  VESK_REQUIRE_REAL_DATA();
  const QString root = PortrayalCatalogue::folderIn( TestData::dataDir() );
  PortrayalCatalogue catalogue;
  QVERIFY( catalogue.load( QDir( root ).filePath( QStringLiteral( "portrayal_catalogue.xml" ) ) ) );
  SymbolLibrary symbols;
  QVERIFY( symbols.load( catalogue, root ) );
  QCOMPARE( symbols.files.size(), 718 );
  // The table holds paths relative to the catalogue folder, and symbolFile() puts the root in
  // front. Unlike colour tokens, symbol names are matched with their case.
  QCOMPARE( symbols.files.value( QStringLiteral( "ACHARE02" ) ), QStringLiteral( "Symbols/ACHARE02.svg" ) );
  QCOMPARE( symbols.symbolFile( QStringLiteral( "ACHARE02" ) ), QDir( root ).filePath( QStringLiteral( "Symbols/ACHARE02.svg" ) ) );
  QVERIFY( symbols.symbolFile( QStringLiteral( "achare02" ) ).isEmpty() );
  QVERIFY( QFileInfo( symbols.fallbackSymbolFile() ).isFile() );
}

void TestColorProfile::symbolLookups()
{
  QTemporaryDir dir;
  TestFiles::writeFile( dir, QStringLiteral( "Symbols/HERE.svg" ), "<svg/>" );
  // A folder with the name of a symbol file must not pass for one, so existence alone is not
  // enough.
  QDir( dir.path() ).mkpath( QStringLiteral( "Symbols/FOLDER.svg" ) );
  PortrayalCatalogue catalogue;
  catalogue.symbolsDir = QStringLiteral( "Symbols/" );
  // LATE has no file yet. The load still succeeds, because files are looked for when a symbol is
  // asked for and not while loading.
  for ( const char *id : { "HERE", "LATE", "FOLDER" } )
    catalogue.symbols.insert( QString::fromLatin1( id ), CatalogueItem { QString::fromLatin1( id ), QString::fromLatin1( id ) + QStringLiteral( ".svg" ) } );

  SymbolLibrary symbols;
  QVERIFY( symbols.load( catalogue, dir.path() ) );
  QVERIFY( symbols.cache.isEmpty() );
  QCOMPARE( symbols.symbolFile( QStringLiteral( "HERE" ) ), dir.filePath( QStringLiteral( "Symbols/HERE.svg" ) ) );
  QVERIFY( symbols.symbolFile( QStringLiteral( "FOLDER" ) ).isEmpty() );
  QVERIFY( symbols.symbolFile( QStringLiteral( "UNLISTED" ) ).isEmpty() );
  QVERIFY( symbols.symbolFile( QString() ).isEmpty() );
  // A miss is stored as a marker, which differs from having no entry in the cache and spares
  // another look at the disk.
  QCOMPARE( symbols.cache.value( QStringLiteral( "UNLISTED" ) ), SymbolLibrary::notFoundMarker );

  // A miss is remembered until the next load, even after the file appears.
  QVERIFY( symbols.symbolFile( QStringLiteral( "LATE" ) ).isEmpty() );
  TestFiles::writeFile( dir, QStringLiteral( "Symbols/LATE.svg" ), "<svg/>" );
  QVERIFY( symbols.symbolFile( QStringLiteral( "LATE" ) ).isEmpty() );
  QVERIFY( symbols.load( catalogue, dir.path() ) );
  QCOMPARE( symbols.symbolFile( QStringLiteral( "LATE" ) ), dir.filePath( QStringLiteral( "Symbols/LATE.svg" ) ) );

  PortrayalCatalogue empty;
  // An empty catalogue makes the load fail, but the old table is cleared all the same. HERE is no
  // longer found although its file is still there.
  QVERIFY( !symbols.load( empty, dir.path() ) );
  QVERIFY( symbols.files.isEmpty() );
  QVERIFY( symbols.symbolFile( QStringLiteral( "HERE" ) ).isEmpty() );
}

// QUESMRK1 is preferred and QUESMRK01 is the second choice. A name counts only if the catalogue
// lists it and its file exists: in the last row the file is there but not listed, so the result is
// empty.
void TestColorProfile::fallbackSymbol_data()
{
  QTest::addColumn<QStringList>( "listed" );
  QTest::addColumn<QStringList>( "onDisk" );
  QTest::addColumn<QString>( "expected" );

  QTest::newRow( "QUESMRK1" ) << QStringList( { "QUESMRK1", "QUESMRK01" } ) << QStringList( { "QUESMRK1", "QUESMRK01" } )
                              << "QUESMRK1";
  QTest::newRow( "QUESMRK1 file missing" ) << QStringList( { "QUESMRK1", "QUESMRK01" } ) << QStringList( { "QUESMRK01" } )
                                           << "QUESMRK01";
  QTest::newRow( "neither file" ) << QStringList( { "QUESMRK1", "QUESMRK01" } ) << QStringList() << QString();
  QTest::newRow( "not listed" ) << QStringList( { "OTHER" } ) << QStringList( { "QUESMRK1" } ) << QString();
}

void TestColorProfile::fallbackSymbol()
{
  QFETCH( QStringList, listed );
  QFETCH( QStringList, onDisk );
  QFETCH( QString, expected );

  QTemporaryDir dir;
  for ( const QString &id : onDisk )
    TestFiles::writeFile( dir, QStringLiteral( "Symbols/%1.svg" ).arg( id ), "<svg/>" );
  PortrayalCatalogue catalogue;
  catalogue.symbolsDir = QStringLiteral( "Symbols/" );
  for ( const QString &id : listed )
    catalogue.symbols.insert( id, CatalogueItem { id, id + QStringLiteral( ".svg" ) } );
  SymbolLibrary symbols;
  symbols.load( catalogue, dir.path() );
  const QString expectedPath = expected.isEmpty() ? QString() : dir.filePath( QStringLiteral( "Symbols/%1.svg" ).arg( expected ) );
  QCOMPARE( symbols.fallbackSymbolFile(), expectedPath );
  // The second call must repeat the first answer, an empty one included, now that the lookups may
  // come from the cache.
  QCOMPARE( symbols.fallbackSymbolFile(), expectedPath );
}

QTEST_GUILESS_MAIN( TestColorProfile )
#include "tst_portrayal_colorprofile.moc"
