#pragma once

#include <QHash>
#include <QString>

class PortrayalCatalogue;

/**
 * Symbol ids of the portrayal catalogue to their SVG files. Files are located lazily,
 * once per id, and the answer (hit or miss) is kept until the next load.
 */
class SymbolLibrary
{
  public:
    //! Builds the id-to-file table from the catalogue index; rootPath is the catalogue folder.
    //! Does not touch the disk. False when the index lists no symbol.
    bool load( const PortrayalCatalogue &catalogue, const QString &rootPath );

    //! Path of the symbol's SVG file, or an empty string when it is not listed or not a regular file.
    QString symbolFile( const QString &id );

    //! The question-mark symbol's file ("QUESMRK1", else "QUESMRK01"), or an empty string.
    QString fallbackSymbolFile();

    //! Cache value of an id without a usable file; never returned to callers.
    static const QString notFoundMarker;

    QString rootPath;
    QString symbolsDir;
    QHash<QString, QString> files;
    QHash<QString, QString> cache;
};
