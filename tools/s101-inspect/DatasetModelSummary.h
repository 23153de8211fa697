#pragma once

#include <QString>
#include <QStringList>

class VeskS101Dataset;

//! Loads the Feature Catalogue for the model keys and prints its "fc:" line.
//! \a path empty: the catalogue beside the executable, else the one of the data folder.
void loadFeatureCatalogue( const QString &path );

//! Prints the keys of an assembled dataset, after the reader's keys.
void printModelSummary( const VeskS101Dataset &dataset );
