// broken-cells OUTDIR [CELL...]: writes the hand-built broken cells of the tests into OUTDIR, and
// for each given real cell an excerpt of about 120 kB and broken copies (its first composite
// curve made of itself, every reference moved past the records, every coordinate at the maximum,
// one coordinate bit flipped), three files that are no S-101 dataset (an exchange-set catalogue,
// a file without DSID, an update) and a base dataset named like an update, which is read. For
// fuzzing seeds, the tools' tests and looking at the viewer by hand.
// Prints one "written: PATH" line per file; the exit status is 1 when a file cannot be read or
// written, 2 for a bad command line.

#include "BrokenCells.h"
#include "S101FileFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <functional>

namespace
{
bool write( const QDir &folder, const QString &name, const QByteArray &bytes )
{
  QFile file( folder.filePath( name ) );
  const bool ok = file.open( QIODevice::WriteOnly ) && file.write( bytes ) == bytes.size();
  std::printf( "%s: %s\n", ok ? "written" : "not_written", qPrintable( file.fileName() ) );
  return ok;
}
} // namespace

int main( int argc, char **argv )
{
  QCoreApplication app( argc, argv );
  const QStringList args = QCoreApplication::arguments().mid( 1 );
  if ( args.isEmpty() || !QDir().mkpath( args.first() ) )
  {
    std::fprintf( stderr, "usage: broken-cells OUTDIR [CELL...]\n" );
    return 2;
  }
  const QDir folder( args.first() );
  bool ok = write( folder, "sound.000", BrokenCells::sound() );
  ok = write( folder, "self-composite-12.000", BrokenCells::selfContainingComposite( 12 ) ) && ok;
  ok = write( folder, "self-composite-16.000", BrokenCells::selfContainingComposite( 16 ) ) && ok;
  ok = write( folder, "composite-cycle.000", BrokenCells::compositeCycle() ) && ok;
  ok = write( folder, "references-missing.000", BrokenCells::everyReferenceMissing() ) && ok;
  ok = write( folder, "duplicate-ids.000", BrokenCells::duplicateFeatureIds( 16 ) ) && ok;
  ok = write( folder, "degenerate-surfaces.000", BrokenCells::degenerateSurfaces( 40 ) ) && ok;
  ok = write( folder, "self-intersecting.000", BrokenCells::selfIntersectingRing() ) && ok;
  ok = write( folder, "unbuilt-geometry.000", BrokenCells::unbuiltGeometry() ) && ok;
  ok = write( folder, "attribute-cycle.000", BrokenCells::withAttributeParentCycle( BrokenCells::sound(), 1 ) ) && ok;
  const QByteArray spax = BrokenCells::withFieldRenamed( BrokenCells::sound(), "FRID", 4, "SPAS", "SPAX" );
  const QByteArray cut = BrokenCells::withFieldCutShort( spax, "FRID", 3, "SPAS", 2 );
  ok = write( folder, "dropped-fields.000", BrokenCells::withFieldRepeated( cut, "FRID", 2, "FRID", []( QByteArray & ) {} ) ) && ok;
  using S101FileFixture::File;
  ok = write( folder, "CATALOG.031", S101FileFixture::exchangeCatalogue() ) && ok;
  ok = write( folder, "no-dsid.000", File().point( 1, -3.2, 48.8 ).bytes() ) && ok;
  ok = write( folder, "FIXTURE.001", File().dsidOf( "INT.IHO.S-101.1.1", "2", "FIXTURE.001" ).point( 1, -3.2, 48.8 ).bytes() ) && ok;
  ok = write( folder, "FIXTURE.012", File().dsidOf( "INT.IHO.S-101.1.1", "1", "FIXTURE.012" ).point( 1, -3.2, 48.8 ).bytes() ) && ok;
  for ( const QString &cell : args.mid( 1 ) )
  {
    QFile file( cell );
    if ( !file.open( QIODevice::ReadOnly ) )
    {
      std::fprintf( stderr, "broken-cells: cannot read %s\n", qPrintable( cell ) );
      ok = false;
      continue;
    }
    const QByteArray bytes = file.readAll();
    const QString base = QFileInfo( cell ).completeBaseName();
    ok = write( folder, base + "-excerpt.000", BrokenCells::excerpt( bytes, 120000 ) ) && ok;
    ok = write( folder, base + "-self-composite.000", BrokenCells::withSelfContainingComposite( bytes, 16 ) ) && ok;
    ok = write( folder, base + "-references-missing.000", BrokenCells::withEveryReferenceMissing( bytes ) ) && ok;
    ok = write( folder, base + "-coordinates-at-maximum.000", BrokenCells::withEveryCoordinateAtMaximum( bytes ) ) && ok;
    ok = write( folder, base + "-coordinate-flipped.000", BrokenCells::withOneCoordinateFlipped( bytes ) ) && ok;
  }
  return ok ? 0 : 1;
}
