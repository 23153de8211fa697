#pragma once

#include <QString>
#include <QStringList>

class FeatureCatalogue;
class VeskS101Dataset;

//! Loads \a catalogue for the model keys and prints its "fc:" line; false when it
//! fails, with the reason on the standard error stream.
//! \a path empty: the catalogue beside the executable, else the one of the data folder.
bool loadFeatureCatalogue( FeatureCatalogue &catalogue, const QString &path );

//! Prints the keys of an assembled dataset, after the reader's keys.
void printModelSummary( const VeskS101Dataset &dataset );
