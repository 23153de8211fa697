#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>

class PortrayalCatalogue;
class QDomElement;

//! One set of parallel lines of a hatch fill.
struct AreaFillHatch
{
  double directionX = 1.0;
  double directionY = 0.0;
  double distance = 3.0;
  QString lineStyleReference;
  QString penColor;
  double penWidth = 0.3;
};

//! An area fill of the portrayal catalogue, with numbers exactly as the file gives them.
struct AreaFill
{
  // Unscoped so that type and areaCRS also read as the plain codes the layer builders compare.
  enum Type : std::int32_t
  {
    None = 0,
    ColorFill = 1,
    SymbolFill = 2,
    HatchFill = 3,
    PixmapFill = 4,
  };

  enum Crs : std::int32_t
  {
    Unset = 0,
    GlobalGeometry = 1,
    LocalGeometry = 2,
  };

  QString id;
  QString file;
  Type type = Type::None;
  Crs areaCRS = Crs::Unset;
  QString symbolReference;
  double vector1X = 0.0;
  double vector1Y = 0.0;
  double vector2X = 0.0;
  double vector2Y = 0.0;
  bool clipSymbols = true;
  QString colorToken;
  double transparency = 0.0;
  QList<AreaFillHatch> hatches;
  QString pixmapReference;
  double pixmapWidth = 0.0;
  double pixmapHeight = 0.0;
};

//! Every area fill the catalogue index lists, read from its file and kept by id.
class AreaFillLibrary
{
  public:
    //! Stores one record per listed area fill (type None when its file is missing or malformed);
    //! with parseFiles the files are read. False when the index lists no area fill.
    bool load( const PortrayalCatalogue &catalogue, const QString &rootPath, bool parseFiles );

    //! The record with exactly this id, or null. Valid until the next load.
    const AreaFill *find( const QString &id ) const;

    //! Reads one area-fill file into fill.
    static bool parseFile( const QString &path, AreaFill &fill );

    //! As parseFile(), from the bytes of an area-fill file.
    static bool parseBytes( const QByteArray &bytes, AreaFill &fill );

    QString rootPath;
    QHash<QString, AreaFill> fills;

  private:
    //! The body of the parses, on the file's root element (null when the file did not read).
    static bool readFill( const QDomElement &root, AreaFill &fill );
};
