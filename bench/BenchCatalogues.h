#ifndef VESK_BENCH_CATALOGUES_H
#define VESK_BENCH_CATALOGUES_H

#include "catalogue/FeatureCatalogue.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"
#include "portrayal/PortrayalEngine.h"

#include <QDir>
#include <QString>
#include <QTextStream>

// Loads the Feature Catalogue under \a data and initialises \a engine with it and the portrayal
// catalogue there; on failure prints "fc.error: ..." or "setup: failed" to \a out.
inline bool loadBenchCatalogues( const QDir &data, FeatureCatalogue &featureCatalogue, PortrayalEngine &engine, QTextStream &out )
{
  QString error;
  if ( !featureCatalogue.load( FeatureCatalogue::pathIn( data.path() ), error ) )
  {
    out << "fc.error: " << error << '\n';
    return false;
  }
  engine.rootPath = PortrayalCatalogue::folderIn( data.path() );
  if ( !engine.initialise( &featureCatalogue ) )
  {
    out << "setup: failed\n";
    return false;
  }
  return true;
}

#endif
