#pragma once

#include <QDomElement>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>

class PortrayalCatalogue;

//! One dash of a line style's interval, in millimetres.
struct LineDash
{
  double start = 0.0;
  double length = 0.0;
};

//! A symbol placed along a line style's interval.
struct LineSymbol
{
  QString reference;
  double position = 0.0;
  double rotation = 0.0;
  double scaleFactor = 1.0;
};

/**
 * A line style of the portrayal catalogue, with numbers exactly as the file gives them.
 * A composite style carries its parts in components and takes the first part's pen.
 */
struct LineStyle
{
  QString id;
  QString file;
  double intervalLength = 0.0;
  double penWidth = 0.32;
  QString penColor;
  double offset = 0.0;
  std::int32_t capStyle = 0;
  std::int32_t joinStyle = 1;
  QList<LineDash> dashes;
  QList<LineSymbol> symbols;
  bool composite = false;
  QList<LineStyle> components;
};

//! Every line style the catalogue index lists, read from its file and kept by id.
class LineStyleLibrary
{
  public:
    //! Stores one record per listed line style (defaults when its file is missing or malformed);
    //! with parseFiles the files are read. False when the index lists no line style.
    bool load( const PortrayalCatalogue &catalogue, const QString &rootPath, bool parseFiles );

    //! The record with exactly this id, or null. Valid until the next load.
    const LineStyle *find( const QString &id ) const;

    //! Reads one line-style file into style (its id must be set for composite parts to be named).
    static bool parseFile( const QString &path, LineStyle &style );

    //! As parseFile(), from the bytes of a line-style file.
    static bool parseBytes( const QByteArray &bytes, LineStyle &style );

    //! Reads a simple line style element: offset, interval, pen, dashes and symbols.
    static void readLineStyleElement( const QDomElement &element, LineStyle &style );

    QString rootPath;
    QHash<QString, LineStyle> styles;

  private:
    //! The body of the parses, on the file's root element (null when the file did not read).
    static bool readStyle( const QDomElement &root, LineStyle &style );
};
