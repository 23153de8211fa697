#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>
#include <qnamespace.h>

struct LineStyle;

//! One symbol drawn at a surface's centroid.
struct SurfaceCentroidSymbol
{
  QString name;
  double rotation = 0.0;
  double scale = 1.0;

  bool operator==( const SurfaceCentroidSymbol &other ) const
  {
    return name == other.name && rotation == other.rotation && scale == other.scale;
  }
};

/**
 * How the surfaces of one (surface, feature type) pair are drawn: colour fill, catalogue area
 * fill, boundary line, centroid symbols and scale band, gathered from the surface portrayal.
 */
struct SurfaceStyle
{
  QString fillColorToken;
  double fillTransparency = 0.0;
  QString areaFillReference;
  QString lineStyle;
  double lineWidth = 0.0;
  QString lineColorToken;
  //! Smallest scale denominator drawn at (0: no bound), the widest band of the style's instructions.
  int scaleMinimum = 0;
  //! Largest scale denominator drawn at (0: no bound).
  int scaleMaximum = 0;
  //! Every symbol the instructions place at the centroid, each once, in instruction order.
  QList<SurfaceCentroidSymbol> centroidSymbols;
  //! Surface record ids drawn with this style.
  QSet<int> spatialIds;

  /**
   * Widens the style's scale band by one instruction's band, so that the style is drawn
   * wherever one of its instructions is; the first band taken is the instruction's own.
   */
  void addScaleBand( int minimum, int maximum );

  //! Adds a centroid symbol unless the style holds the same one already.
  void addCentroidSymbol( const SurfaceCentroidSymbol &symbol );

  //! A fill colour, an area fill, a boundary line or a centroid symbol.
  bool drawsSomething() const;

  //! True once addScaleBand was called.
  bool scaleBandTaken = false;

  //! Same fill, area fill, boundary, centroid symbols and scale band: the two draw alike, whatever their surfaces.
  bool drawsLike( const SurfaceStyle &other ) const;
};

//! A hash of what drawsLike() compares.
uint drawingHash( const SurfaceStyle &style );

/**
 * Style codes of one build, keyed by the pair (surface record id, feature type code). The first
 * pair met of a feature type is stored under the type code itself, so that rule labels name the
 * type; every later pair gets a generated code from 50000 on. Codes never repeat within a build:
 * generated codes pass over the dataset's own type codes and every code already handed out.
 */
class SurfaceStyleCodes
{
  public:
    static constexpr quint32 FirstGeneratedCode = 50000;

    //! \a datasetTypeCodes are the type codes the build will meet; generated codes avoid them.
    explicit SurfaceStyleCodes( const QSet<quint16> &datasetTypeCodes = QSet<quint16>() );

    //! The code of the pair; a new pair gets a code of its own.
    quint32 codeFor( int surfaceId, quint16 typeCode );

  private:
    quint32 nextGeneratedCode();

    QSet<quint16> mReserved;
    QHash<quint64, quint32> mCodes;
    QSet<quint16> mTypesSeen;
    QSet<quint32> mUsed;
    quint32 mNext = FirstGeneratedCode;
};

/**
 * The key under which a style's fill symbol is cached for the rest of the run: the style's
 * drawing parts, the palette, the symbol size multiplier and the catalogue the ids refer to.
 */
QString surfaceStyleKey( const SurfaceStyle &style, int palette, int symbolSizeMultiplier, const QString &catalogueRoot );

//! Qt pen style of a catalogue line style from its number of dashes.
Qt::PenStyle penStyleFromDashCount( const LineStyle &style );

// Roles of feature types in the surface layer, decided by the type's name, since the numeric
// codes are local to each dataset.
namespace SurfaceTypeRole
{
//! The type whose surfaces get holes where they contain other surfaces ("DepthArea").
bool isPunched( const QString &typeName );
//! Types whose surfaces are cut out of a containing punched surface ("DepthArea", "LandArea").
bool isContained( const QString &typeName );
//! Drawing priority of a surface without an area-fill priority: 1 for depth and land areas, else 8.
int fallbackPriority( const QString &typeName );
} // namespace SurfaceTypeRole
