/*
 * Tests how symbol SVGs are recoloured from a colour profile, how the coloured copies are named,
 * cached and rewritten on disk, and how a symbol's size and pivot are read. The class rules are
 * checked on rewrite() alone, with bytes in and bytes out. The copy tests go through files in a
 * temporary folder and use several colorizers on one cache folder to tell memory from disk. Symbol
 * geometry is remembered per path for the life of the process, so those tests need a separate path
 * for each case.
 */
#include "portrayal/catalogue/ColorProfile.h"
#include "renderer/SvgColorizer.h"

#include "QgisTestMain.h"
#include "TestFiles.h"

#include <QDomDocument>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// Three colours are enough for the rules, and a token outside them, such as NOSUCH, counts as
// unknown. Tests that need another palette change the returned copy before they hand it to a
// colorizer.
ColorProfile testProfile( ColorProfile::Palette palette = ColorProfile::Day )
{
  ColorProfile profile;
  profile.palette = palette;
  profile.colors.insert( "CHBLK", QColor( "#000000" ) );
  profile.colors.insert( "CHRED", QColor( "#ff0000" ) );
  profile.colors.insert( "CHGRD", QColor( "#808080" ) );
  return profile;
}

// Has one element of each kind that matters: a stylesheet instruction to remove, a layout box and
// a pivot to hide, and a circle with a fill and a stroke token. The coloured circle stands before
// the pivot, and the search for the first circle tag in copiesAndCache depends on that.
const QByteArray symbolSvg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<?xml-stylesheet href=\"daySvgStyle.css\" type=\"text/css\"?>\n"
                             "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-1 -1 2 2\">\n"
                             "  <rect class=\"symbolBox layout\" x=\"-1\" y=\"-1\" width=\"2\" height=\"2\"/>\n"
                             "  <circle class=\"fCHRED sCHBLK\" cx=\"0\" cy=\"0\" r=\"0.5\"/>\n"
                             "  <circle class=\"pivotPoint layout\" cx=\"0\" cy=\"0\" r=\"1\"/>\n"
                             "</svg>\n";

// Looks only at direct children of the root. Input that does not parse gives a null element whose
// attributes all read as empty, so callers that expect empty attributes must check isNull() first.
QDomElement firstPath( const QByteArray &svg )
{
  QDomDocument document;
  document.setContent( svg );
  return document.documentElement().firstChildElement( "path" );
}

QByteArray utf16LittleEndian( const QString &text )
{
  QByteArray bytes( "\xff\xfe" );
  for ( const QChar c : text )
    bytes.append( static_cast<char>( c.unicode() & 0xff ) ).append( static_cast<char>( c.unicode() >> 8 ) );
  return bytes;
}

// Reads "B=2;A=1" into a map with two entries; empty text gives an empty map. The second section
// runs to the end of the pair, so a value may itself contain '='.
QHash<QString, QString> tokenMap( const QString &text )
{
  QHash<QString, QString> map;
  for ( const QString &pair : text.split( ';', Qt::SkipEmptyParts ) )
    map.insert( pair.section( '=', 0, 0 ), pair.section( '=', 1 ) );
  return map;
}
} // namespace

class TestSvgColorizer : public QObject
{
    Q_OBJECT

  private slots:
    void classRules_data();
    void classRules();
    void stylesheetsAndMalformedInput();
    void copiesAndCache();
    void copyNames();
    void failedCopies();
    void geometry_data();
    void geometry();
    void geometryIsReadOnce();
    void symbolKeys_data();
    void symbolKeys();

  private:
    // Shared by all tests and removed with the test object. The tests keep apart by using their
    // own subfolders and cache folders, and a new test should do the same.
    QTemporaryDir work;
};

// The override columns run stroke then fill, while the expected ones run fill then stroke. An
// empty expected value means the attribute is absent or empty.
void TestSvgColorizer::classRules_data()
{
  QTest::addColumn<bool>( "overrideMode" );
  QTest::addColumn<QString>( "classes" );
  QTest::addColumn<QString>( "strokeOverride" );
  QTest::addColumn<QString>( "fillOverride" );
  QTest::addColumn<QString>( "colorOverride" );
  QTest::addColumn<QString>( "map" );
  QTest::addColumn<QString>( "fill" );
  QTest::addColumn<QString>( "stroke" );
  QTest::addColumn<QString>( "keptClass" );

  // Plain mode.
  QTest::newRow( "layout hidden" ) << false << "layout" << "" << "" << "" << "" << "none" << "none" << "layout";
  QTest::newRow( "pivot hidden" ) << false << "pivotPoint layout" << "" << "" << "" << "" << "none" << "none" << "pivotPoint layout";
  // A colour token next to layout makes the element visible: it gets its stroke, the fill is left
  // alone and the class is dropped. Without a colour token it is hidden by "none" on both and
  // keeps its class.
  QTest::newRow( "layout with colour" ) << false << "layout sCHRED" << "" << "" << "" << "" << "" << "#ff0000" << "";
  // f0 stands for no fill and is written as "none", which differs from leaving the attribute out:
  // SVG fills with black by default.
  QTest::newRow( "stroke style, no fill" ) << false << "sl f0 sCHBLK" << "" << "" << "" << "" << "none" << "#000000" << "";
  QTest::newRow( "style only" ) << false << "sl" << "" << "" << "" << "" << "" << "" << "";
  // sl brings no colour of its own, as the row before shows, but it does mark the element as
  // stroked, so a stroke override applies to it.
  QTest::newRow( "style takes override" ) << false << "sl" << "#00ff00" << "" << "" << "" << "" << "#00ff00" << "";
  QTest::newRow( "overrides win" ) << false << "fCHBLK sCHRED" << "#00ff00" << "none" << "" << "" << "none" << "#00ff00" << "";
  QTest::newRow( "tokens ignore case" ) << false << "schblk" << "" << "" << "" << "" << "" << "#000000" << "";
  // The prefix letter and the word layout must be lower case, whereas the token after the prefix
  // may be in either case, as in schblk.
  QTest::newRow( "classes are case-sensitive" ) << false << "Layout SCHBLK" << "" << "" << "" << "" << "" << "" << "";
  QTest::newRow( "unknown token" ) << false << "fNOSUCH" << "" << "" << "" << "" << "" << "" << "";
  QTest::newRow( "bare f" ) << false << "f" << "" << "" << "" << "" << "" << "" << "";
  QTest::newRow( "later token wins" ) << false << "fCHRED fCHBLK" << "" << "" << "" << "" << "#000000" << "" << "";
  // Override mode.
  QTest::newRow( "all one colour" ) << true << "sCHBLK fCHGRD" << "" << "" << "CHRED" << "" << "#ff0000" << "#ff0000" << "";
  // Only tokens named in the map change: CHBLK is drawn as CHGRD, #808080, and CHRED keeps its own
  // colour.
  QTest::newRow( "token map" ) << true << "sCHBLK fCHRED" << "" << "" << "" << "CHBLK=CHGRD" << "#ff0000" << "#808080" << "";
  // An override that the profile does not know is passed over, and the element falls back to its
  // own token.
  QTest::newRow( "unknown override" ) << true << "sCHBLK" << "" << "" << "NOSUCH" << "" << "" << "#000000" << "";
  QTest::newRow( "override keeps hidden" ) << true << "layout" << "" << "" << "CHRED" << "" << "none" << "none" << "layout";
}

void TestSvgColorizer::classRules()
{
  QFETCH( bool, overrideMode );
  QFETCH( QString, classes );
  QFETCH( QString, strokeOverride );
  QFETCH( QString, fillOverride );
  QFETCH( QString, colorOverride );
  QFETCH( QString, map );
  QFETCH( QString, fill );
  QFETCH( QString, stroke );
  QFETCH( QString, keptClass );

  const ColorProfile profile = testProfile();
  const SvgColorizer colorizer( &profile );
  const QByteArray svg = "<svg viewBox=\"0 0 1 1\"><path class=\"" + classes.toUtf8() + "\"/></svg>";
  const QDomElement path = firstPath(
    colorizer.rewrite( svg, overrideMode, strokeOverride, fillOverride, colorOverride, tokenMap( map ) ) );
  // Needed because a null element would return empty attributes and so satisfy the rows that
  // expect nothing.
  QVERIFY( !path.isNull() );
  QCOMPARE( path.attribute( "fill" ), fill );
  QCOMPARE( path.attribute( "stroke" ), stroke );
  QCOMPARE( path.attribute( "class" ), keptClass );
}

void TestSvgColorizer::stylesheetsAndMalformedInput()
{
  const ColorProfile profile = testProfile();
  const SvgColorizer colorizer( &profile );
  // Plain mode without any override, so the checks below see the effect of parsing and writing
  // plus the profile's colours.
  const auto plain = [&]( const QByteArray &svg ) { return colorizer.rewrite( svg, false, {}, {}, {}, {} ); };

  const QByteArray twoSheets = "<?xml-stylesheet href=\"a.css\"?><?xml-stylesheet href=\"b.css\"?>"
                               "<svg><path class=\"fCHRED\"/></svg>";
  QByteArray out = plain( twoSheets );
  // Both instructions must go, not just the first one. The fill check then shows that the rest was
  // still parsed and coloured.
  QVERIFY( !out.contains( "xml-stylesheet" ) );
  QCOMPARE( firstPath( out ).attribute( "fill" ), QStringLiteral( "#ff0000" ) );

  // An unclosed instruction stops the removal; the document then fails to parse and is copied unchanged.
  const QByteArray unclosed = "<svg><path class=\"fCHRED\"/></svg><?xml-stylesheet href=\"a.css\"";
  QCOMPARE( plain( unclosed ), unclosed );
  const QByteArray malformed = "<svg><path class=\"fCHRED\"></svg>";
  QCOMPARE( plain( malformed ), malformed );
  QVERIFY( plain( QByteArray() ).isEmpty() );
  // Deeper than the DOM can free or write without overflowing the stack: copied unchanged too.
  const QByteArray deep = "<svg>" + QByteArray( "<g class=\"fCHRED\">" ).repeated( 300000 ) + QByteArray( "</g>" ).repeated( 300000 ) + "</svg>";
  QCOMPARE( plain( deep ), deep );

  // A declaration that the DOM would write back differently is no XML either: copied unchanged.
  const QByteArray badVersion = "<?xml version=\"1.'0\"?><svg><path class=\"fCHRED\"/></svg>";
  QCOMPARE( plain( badVersion ), badVersion );

  // The copy is UTF-8 under a declaration of its own, whatever encoding the source declares.
  const QByteArray declarations[] = {
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><svg><title>caf\xe9</title><path class=\"fCHRED\"/></svg>",
    utf16LittleEndian( QStringLiteral( "<?xml version=\"1.0\" encoding=\"UTF-16\"?><svg><title>caf\u00e9</title>"
                                       "<path class=\"fCHRED\"/></svg>" ) ),
  };
  for ( const QByteArray &svg : declarations )
  {
    out = plain( svg );
    QDomDocument document;
    QVERIFY2( document.setContent( out ), out.constData() );
    QCOMPARE( document.documentElement().firstChildElement( "title" ).text(), QStringLiteral( "caf\u00e9" ) );
    QCOMPARE( document.documentElement().firstChildElement( "path" ).attribute( "fill" ), QStringLiteral( "#ff0000" ) );
    // Had the old declaration been kept, a reader would decode the UTF-8 bytes with the wrong
    // encoding.
    QVERIFY2( out.startsWith( "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" ), out.constData() );
  }
}

void TestSvgColorizer::copiesAndCache()
{
  const ColorProfile profile = testProfile();
  SvgColorizer colorizer( &profile );
  colorizer.cacheFolder = work.filePath( "cache-a" );
  QDir().mkpath( colorizer.cacheFolder );
  const QString symbol = TestFiles::writeFile( work, "one/SYMBOL1.svg", symbolSvg );

  const QString copy = colorizer.colorize( symbol, QString(), QString() );
  // The copy keeps the symbol's base name and adds twelve lower-case hex digits, which tell apart
  // copies made from different sources or overrides.
  QVERIFY( QRegularExpression( "/SYMBOL1_[0-9a-f]{12}\\.svg$" ).match( copy ).hasMatch() );
  QCOMPARE( QFileInfo( copy ).absolutePath(), QFileInfo( colorizer.cacheFolder ).absoluteFilePath() );
  QFile file( copy );
  QVERIFY( file.open( QIODevice::ReadOnly ) );
  const QByteArray written = file.readAll();
  // The same QFile object is opened again further down, and open() fails on a file that is already
  // open.
  file.close();
  QVERIFY( !written.contains( "xml-stylesheet" ) );
  QVERIFY( written.contains( "fill=\"#ff0000\"" ) );
  QVERIFY( written.contains( "stroke=\"#000000\"" ) );

  // A copy on disk that differs only in the order of an element's attributes (as another process
  // writes it) is kept as it is.
  const QRegularExpression circleTag( "<circle ([^/>]*)/>" );
  // The bytes are matched as a QString, and the offsets are later used on the byte array. The two
  // agree because the symbol is plain ASCII; a character of several bytes before the circle would
  // shift them.
  const QRegularExpressionMatch circle = circleTag.match( written );
  QVERIFY( circle.hasMatch() );
  // Splitting at spaces works because the class attribute, whose value contains a space, is
  // removed when the circle is coloured. The values that remain have no spaces.
  QStringList attributes = circle.captured( 1 ).split( ' ', Qt::SkipEmptyParts );
  std::reverse( attributes.begin(), attributes.end() );
  QByteArray reordered = written;
  reordered.replace( circle.capturedStart( 1 ), circle.capturedLength( 1 ), attributes.join( ' ' ).toUtf8() );
  QVERIFY( reordered != written );
  TestFiles::writeFile( work, "cache-a/" + QFileInfo( copy ).fileName(), reordered );
  // A new colorizer has nothing in memory, so it has to judge the file on disk. Reading back the
  // reversed attributes afterwards shows that the file was not rewritten.
  SvgColorizer later( &profile );
  later.cacheFolder = colorizer.cacheFolder;
  QCOMPARE( later.colorize( symbol, QString(), QString() ), copy );
  QVERIFY( file.open( QIODevice::ReadOnly ) );
  QCOMPARE( file.readAll(), reordered );
  file.close();

  // The same key answers from the cache; a copy deleted meanwhile is written again.
  QCOMPARE( colorizer.colorize( symbol, QString(), QString() ), copy );
  // The entry is still in memory at this point, so a remembered path has to be checked against the
  // disk before it is returned.
  QVERIFY( QFile::remove( copy ) );
  QCOMPARE( colorizer.colorize( symbol, QString(), QString() ), copy );
  QVERIFY( QFileInfo::exists( copy ) );

  // Token maps give one copy whatever their insertion order, apart from the plain copy.
  QHash<QString, QString> ab;
  // Both hashes hold the same pairs, and the order in which a QHash is walked is not fixed. The
  // pairs need a fixed order before they go into a file name.
  ab.insert( "A", "1" );
  ab.insert( "B", "2" );
  QHash<QString, QString> ba;
  ba.insert( "B", "2" );
  ba.insert( "A", "1" );
  const QString mapped = colorizer.colorizeWithOverrides( symbol, "CHGRD", ab );
  QVERIFY( !mapped.isEmpty() );
  QVERIFY( mapped != copy );
  // Uses a second colorizer so that the equal path comes from working out the name again, not from
  // the first one's memory.
  SvgColorizer other( &profile );
  other.cacheFolder = colorizer.cacheFolder;
  QCOMPARE( other.colorizeWithOverrides( symbol, "CHGRD", ba ), mapped );
}

// Follows one cache folder shared by three colorizers with different colours. The name depends on
// the source file and not on the palette, so the file at a given path holds the colours of
// whichever colorizer wrote it last.
void TestSvgColorizer::copyNames()
{
  const QString first = TestFiles::writeFile( work, "names/a/SAME.svg", symbolSvg );
  const QString second = TestFiles::writeFile( work, "names/b/SAME.svg", symbolSvg );
  const ColorProfile day = testProfile( ColorProfile::Day );
  ColorProfile night = testProfile( ColorProfile::Night );
  night.colors.insert( "CHRED", QColor( "#400000" ) );
  SvgColorizer dayColorizer( &day );
  SvgColorizer nightColorizer( &night );
  dayColorizer.cacheFolder = nightColorizer.cacheFolder = work.filePath( "cache-names" );
  QDir().mkpath( dayColorizer.cacheFolder );

  const QString a = dayColorizer.colorize( first, QString(), QString() );
  const QString b = dayColorizer.colorize( second, QString(), QString() );
  QVERIFY( !a.isEmpty() && !b.isEmpty() );
  // The sources have equal names and contents but lie in different folders. Their copies must
  // differ in name, or one would replace the other.
  QVERIFY( a != b );
  // Palettes share the file name; only the in-memory keys differ. A copy on disk that is not
  // right for this palette is written again.
  QCOMPARE( nightColorizer.colorize( first, QString(), QString() ), a );
  QFile file( a );
  QVERIFY( file.open( QIODevice::ReadOnly ) );
  // The night colorizer returned the day copy's path, but the file now holds the night red. The
  // day version was replaced, not kept beside it.
  QVERIFY( file.readAll().contains( "fill=\"#400000\"" ) );
  file.close();

  // Another Day palette with other colours: the copy follows the colours, not the palette's name.
  ColorProfile otherDay = testProfile( ColorProfile::Day );
  otherDay.colors.insert( "CHRED", QColor( "#123456" ) );
  SvgColorizer otherColorizer( &otherDay );
  otherColorizer.cacheFolder = dayColorizer.cacheFolder;
  QCOMPARE( otherColorizer.colorize( first, QString(), QString() ), a );
  QVERIFY( file.open( QIODevice::ReadOnly ) );
  // This profile is also a Day palette, so a check of the palette alone would have accepted the
  // file. The new red shows that the colours in the file decide.
  QVERIFY( file.readAll().contains( "fill=\"#123456\"" ) );
  QCOMPARE( dayColorizer.paletteLetter(), QStringLiteral( "D" ) );
  QCOMPARE( nightColorizer.paletteLetter(), QStringLiteral( "N" ) );
}

// An empty path is how a failed copy is reported. A symbol that can be read but not parsed does
// not count as a failure.
void TestSvgColorizer::failedCopies()
{
  const ColorProfile profile = testProfile();
  const QString symbol = TestFiles::writeFile( work, "failed/SYMBOL2.svg", symbolSvg );

  // A cache folder below a regular file cannot be written: no copy, nothing cached.
  const QString blocker = TestFiles::writeFile( work, "blocker", "not a folder" );
  SvgColorizer colorizer( &profile );
  colorizer.cacheFolder = blocker + "/S101ColorizedSVG";
  QVERIFY( colorizer.colorize( symbol, QString(), QString() ).isEmpty() );
  QVERIFY( colorizer.colorizeWithOverrides( symbol, "CHRED", {} ).isEmpty() );
  // A failure must not be remembered, or the symbol would stay without a copy after the folder
  // becomes writable.
  QVERIFY( colorizer.cache.isEmpty() );

  // An unreadable or empty symbol gives no copy either.
  colorizer.cacheFolder = work.filePath( "cache-failed" );
  QDir().mkpath( colorizer.cacheFolder );
  QVERIFY( colorizer.colorize( work.filePath( "missing.svg" ), QString(), QString() ).isEmpty() );
  QVERIFY( colorizer.colorize( TestFiles::writeFile( work, "failed/EMPTY.svg", "" ), QString(), QString() ).isEmpty() );

  // A malformed symbol is copied unchanged.
  const QByteArray broken = "<svg><path class=\"fCHRED\"></svg>";
  const QString copy = colorizer.colorize( TestFiles::writeFile( work, "failed/BROKEN.svg", broken ), QString(), QString() );
  QFile file( copy );
  QVERIFY( file.open( QIODevice::ReadOnly ) );
  QCOMPARE( file.readAll(), broken );

  // Created on the heap because deleteInstance() deletes the object and sets the caller's pointer
  // to null. The second call below shows that a null pointer is accepted.
  SvgColorizer *owned = new SvgColorizer( &profile );
  SvgColorizer::deleteInstance( &owned );
  QVERIFY( !owned );
  SvgColorizer::deleteInstance( &owned );
}

// The width is the viewBox width, the aspect is height divided by width, and the pivot is its
// offset from the viewBox centre as a fraction of the size. An unusable viewBox gives the
// defaults: width 0, aspect 1, no pivot.
void TestSvgColorizer::geometry_data()
{
  QTest::addColumn<QByteArray>( "svg" );
  QTest::addColumn<double>( "width" );
  QTest::addColumn<double>( "aspect" );
  QTest::addColumn<bool>( "hasPivot" );
  QTest::addColumn<double>( "pivotX" );
  QTest::addColumn<double>( "pivotY" );

  const QByteArray pivot = "<circle class=\"pivotPoint layout\" cx=\"%1\" cy=\"%2\" r=\"1\"/>";
  const auto svg = []( const QByteArray &viewBox, const QByteArray &body ) {
    return "<svg viewBox=\"" + viewBox + "\">" + body + "</svg>";
  };
  // The centre is at x = -1.36 + 1.32 = -0.04 and y = -7.21 + 3.685 = -3.525. A pivot at 0, 0
  // therefore lies 0.04 to the right of it and 3.525 below it, each divided by the width or
  // height.
  QTest::newRow( "catalogue light flare" ) << svg( "-1.36 -7.21 2.64 7.37", "<circle class=\"pivotPoint layout\" fill=\"none\" cx=\"0\" cy=\"0\" r=\"1\"/>" )
                                           << 2.64 << 7.37 / 2.64 << true << 0.04 / 2.64 << 3.525 / 7.37;
  QTest::newRow( "pivot at centre" ) << svg( "0 0 10 20", "<circle class=\"pivotPoint\" cx=\"5\" cy=\"10\"/>" ) << 10.0 << 2.0 << true << 0.0 << 0.0;
  // ( 0 - 5 ) / 10 = -0.5, so offsets within the viewBox run from -0.5 to 0.5.
  QTest::newRow( "pivot on left edge" ) << svg( "0 0 10 20", "<circle class=\"pivotPoint\" cx=\"0\" cy=\"10\"/>" ) << 10.0 << 2.0 << true << -0.5 << 0.0;
  QTest::newRow( "no pivot" ) << svg( "0 0 10 20", "<circle cx=\"0\" cy=\"0\"/>" ) << 10.0 << 2.0 << false << 0.0 << 0.0;
  // A bad pivot drops the pivot alone; the width and aspect remain as read.
  QTest::newRow( "pivot not a number" ) << svg( "0 0 10 20", "<circle class=\"pivotPoint\" cx=\"a\" cy=\"1\"/>" ) << 10.0 << 2.0 << false << 0.0 << 0.0;
  // SVG allows commas here, but this reader takes only numbers separated by spaces.
  QTest::newRow( "commas" ) << svg( "0,0,10,20", "" ) << 0.0 << 1.0 << false << 0.0 << 0.0;
  QTest::newRow( "three numbers" ) << svg( "0 0 10", "" ) << 0.0 << 1.0 << false << 0.0 << 0.0;
  QTest::newRow( "zero width" ) << svg( "0 0 0 20", "" ) << 0.0 << 1.0 << false << 0.0 << 0.0;
  // Numbers that read but are not finite, or give a size or pivot that is not, count as no viewBox or no pivot.
  QTest::newRow( "infinite width" ) << svg( "0 0 inf 20", "<circle class=\"pivotPoint\" cx=\"5\" cy=\"10\"/>" ) << 0.0 << 1.0 << false << 0.0 << 0.0;
  QTest::newRow( "nan height" ) << svg( "0 0 10 nan", "" ) << 0.0 << 1.0 << false << 0.0 << 0.0;
  // Each number is finite, but 1e300 / 1e-300 is beyond the range of a double, so the whole
  // viewBox is dropped.
  QTest::newRow( "aspect overflows" ) << svg( "0 0 1e-300 1e300", "" ) << 0.0 << 1.0 << false << 0.0 << 0.0;
  QTest::newRow( "infinite pivot" ) << svg( "0 0 10 20", "<circle class=\"pivotPoint\" cx=\"inf\" cy=\"10\"/>" ) << 10.0 << 2.0 << false << 0.0 << 0.0;
  // The centre, 1.7e308 + 0.85e308, exceeds the largest double of about 1.8e308. The size is still
  // usable, so only the pivot is dropped.
  QTest::newRow( "pivot overflows" ) << svg( "1.7e308 0 1.7e308 20", "<circle class=\"pivotPoint\" cx=\"0\" cy=\"10\"/>" )
                                     << 1.7e308 << 20 / 1.7e308 << false << 0.0 << 0.0;
  QTest::newRow( "no viewBox" ) << QByteArray( "<svg/>" ) << 0.0 << 1.0 << false << 0.0 << 0.0;
}

void TestSvgColorizer::geometry()
{
  QFETCH( QByteArray, svg );
  QFETCH( double, width );
  QFETCH( double, aspect );
  QFETCH( bool, hasPivot );
  QFETCH( double, pivotX );
  QFETCH( double, pivotY );

  // The row's tag goes into the file name because results are remembered per path. With one shared
  // name, later rows would get the geometry of the first.
  const QString path = TestFiles::writeFile( work, QStringLiteral( "geometry/%1.svg" ).arg( QTest::currentDataTag() ), svg );
  const SvgSymbolGeometry geometry = readSvgSymbolGeometry( path );
  QCOMPARE( geometry.viewBoxWidth, width );
  QVERIFY( qFuzzyCompare( geometry.aspectRatio, aspect ) );
  QCOMPARE( geometry.hasPivot, hasPivot );
  // The pivot is compared with a fixed tolerance because many rows expect 0, where the relative
  // test of qFuzzyCompare does not work.
  QVERIFY( qAbs( geometry.pivotX - pivotX ) < 1e-9 );
  QVERIFY( qAbs( geometry.pivotY - pivotY ) < 1e-9 );
}

void TestSvgColorizer::geometryIsReadOnce()
{
  // A missing file is remembered as the defaults, even once it exists.
  const QString path = work.filePath( "late/LATE.svg" );
  // This read has to come before the file is written, and no other test may use the path, or the
  // remembered value would not be the default.
  QCOMPARE( readSvgSymbolGeometry( path ).viewBoxWidth, 0.0 );
  TestFiles::writeFile( work, "late/LATE.svg", "<svg viewBox=\"0 0 4 4\"/>" );
  QCOMPARE( readSvgSymbolGeometry( path ).viewBoxWidth, 0.0 );
}

void TestSvgColorizer::symbolKeys_data()
{
  QTest::addColumn<QString>( "symbol" );
  QTest::addColumn<int>( "scaleMinimum" );
  QTest::addColumn<int>( "scaleMaximum" );
  QTest::addColumn<QString>( "colorOverride" );
  QTest::addColumn<QString>( "map" );
  QTest::addColumn<QString>( "key" );

  QTest::newRow( "plain" ) << "QUESMRK1" << 0 << 0 << "" << "" << "QUESMRK1_0_0_";
  QTest::newRow( "band" ) << "LIGHTS11" << 59999 << 1000 << "" << "" << "LIGHTS11_59999_1000_";
  // The colour override comes first, then '|', then the map's pairs sorted by token, so B=2;A=1
  // ends up as A=1;B=2.
  QTest::newRow( "both overrides" ) << "S" << 0 << 0 << "X" << "B=2;A=1" << "S_0_0_X|A=1;B=2";
  // Without a colour override the '|' is left out too. The underscore after the scale band stays
  // in every case, as the plain row shows.
  QTest::newRow( "map only" ) << "S" << 0 << 0 << "" << "A=1" << "S_0_0_A=1";
}

void TestSvgColorizer::symbolKeys()
{
  QFETCH( QString, symbol );
  QFETCH( int, scaleMinimum );
  QFETCH( int, scaleMaximum );
  QFETCH( QString, colorOverride );
  QFETCH( QString, map );
  QFETCH( QString, key );

  SymbolVariant variant;
  variant.symbolId = symbol;
  variant.scaleMinimum = scaleMinimum;
  variant.scaleMaximum = scaleMaximum;
  variant.colorOverride = colorOverride;
  // The map arrives as a hash, so the order written in the row is lost here and the sorted order
  // in the expected key has to come from makeSymbolKey().
  variant.colorOverrides = tokenMap( map );
  QCOMPARE( makeSymbolKey( variant ), key );
}

// The moc output is included below because the class with Q_OBJECT is declared in this .cpp file
// and must be complete by then.
VESK_QGIS_TEST_MAIN( TestSvgColorizer )
#include "tst_renderer_svgcolorizer.moc"
