// s101-inspect [--fc CATALOGUE.xml] FILE...: parses each S-101 file into its dataset model and
// prints what it holds as "key: value" lines: the records first, then the assembled model. The
// Feature Catalogue is loaded once at the start (from beside the executable or the data folder
// unless --fc names one). A file that cannot be read or is no S-101 dataset, or a catalogue that
// cannot be loaded, gets its message on the standard error stream, and the exit status becomes 1.

#include "DatasetModelSummary.h"

#include "catalogue/FeatureCatalogue.h"
#include "s101/VeskS101Dataset.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <iostream>

namespace
{
//! The dataset's general information: the DSID record of the first data record that has one.
const DsidRecord *datasetDsid( const VeskS101Dataset &dataset )
{
  for ( const auto &record : dataset.records )
  {
    if ( record->dsid )
      return record->dsid.get();
  }
  return nullptr;
}

void line( const char *key, const QString &value )
{
  std::printf( "%s: %s\n", key, value.toUtf8().constData() );
}

void line( const char *key, qint64 value )
{
  std::printf( "%s: %lld\n", key, static_cast<long long>( value ) );
}

QString factor( double value )
{
  return QString::number( value, 'g', 15 );
}

QString text( const std::string &bytes )
{
  return QString::fromUtf8( bytes.data(), static_cast<int>( bytes.size() ) );
}

bool inspect( const QString &path, const FeatureCatalogue *catalogue )
{
  line( "file", QFileInfo( path ).fileName() );
  VeskS101Dataset dataset;
  QString errorText;
  if ( !dataset.parse( path, catalogue, errorText ) )
  {
    line( "parse", errorText );
    std::fflush( stdout );
    std::cerr << QFileInfo( path ).fileName().toStdString() << ": " << errorText.toStdString() << std::endl;
    return false;
  }

  const RecordCounts counts = dataset.countRecords();
  const DsidRecord *dsid = datasetDsid( dataset );
  line( "bytes", dataset.fileSize );
  line( "records", static_cast<qint64>( dataset.records.size() ) );
  line( "records.DSID", counts.dsid );
  line( "records.CSID", counts.csid );
  line( "records.IRID", counts.irid );
  line( "records.PRID", counts.prid );
  line( "records.MRID", counts.mrid );
  line( "records.CRID", counts.crid );
  line( "records.CCID", counts.ccid );
  line( "records.SRID", counts.srid );
  line( "records.FRID", counts.frid );
  line( "ddr.fields", static_cast<qint64>( dataset.ddrFieldDescriptions.size() ) );
  const double cmfx = dsid ? dsid->cmfx() : 10000000.0;
  const double cmfy = dsid ? dsid->cmfy() : 10000000.0;
  const double cmfz = dsid ? dsid->cmfz() : 10.0;
  line( "factors", QStringLiteral( "%1 %2 %3" ).arg( factor( cmfx ), factor( cmfy ), factor( cmfz ) ) );
  line( "fields.failed", static_cast<qint64>( counts.failedFields ) );
  line( "dsid.dsnm", dsid ? text( dsid->dsnm ) : QString() );
  line( "dsid.prsp", dsid ? text( dsid->prsp ) : QString() );
  line( "dsid.pred", dsid ? text( dsid->pred ) : QString() );
  line( "dsid.ened", dsid ? text( dsid->ened ) : QString() );
  // The counts the file declares, in the order NOIR NOPN NOMN NOCN NOXN NOSN NOFR.
  if ( dsid && dsid->dssi )
  {
    const DssiField &d = *dsid->dssi;
    line( "dssi.counts", QStringLiteral( "%1 %2 %3 %4 %5 %6 %7" )
                           .arg( d.noir )
                           .arg( d.nopn )
                           .arg( d.nomn )
                           .arg( d.nocn )
                           .arg( d.noxn )
                           .arg( d.nosn )
                           .arg( d.nofr ) );
  }
  line( "parse", QStringLiteral( "ok" ) );
  printModelSummary( dataset );
  return true;
}
} // namespace

int main( int argc, char **argv )
{
  QCoreApplication app( argc, argv );
  QString cataloguePath;
  QStringList files;
  for ( int i = 1; i < argc; ++i )
  {
    const QString arg = QString::fromLocal8Bit( argv[i] );
    if ( arg == QLatin1String( "--fc" ) && i + 1 < argc )
      cataloguePath = QString::fromLocal8Bit( argv[++i] );
    else
      files << arg;
  }
  if ( files.isEmpty() )
  {
    std::cerr << "usage: s101-inspect [--fc CATALOGUE.xml] FILE..." << std::endl;
    return 2;
  }
  FeatureCatalogue catalogue;
  bool ok = loadFeatureCatalogue( catalogue, cataloguePath );
  for ( int i = 0; i < files.size(); ++i )
  {
    if ( i > 0 )
      std::printf( "\n" );
    ok = inspect( files.at( i ), catalogue.isLoaded() ? &catalogue : nullptr ) && ok;
  }
  std::fflush( stdout );
  return ok ? 0 : 1;
}
