#pragma once

#include "portrayal/catalogue/LineStyleLibrary.h"
#include "portrayal/instructions/DrawingInstruction.h"
#include "portrayal/instructions/TextStyle.h"
#include "renderer/LayerBuildOptions.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qgsfeature.h>

#include <memory>

class ColorProfile;
class PortrayalEngine;
class QgsLineSymbol;
class QgsSymbolLayer;
class QgsVectorLayer;
class S101Feature;
class SvgColorizer;
class VeskS101Dataset;

//! One distinct line style of one feature type, with the curve records drawn with it.
struct CurveStyleEntry
{
  //! Catalogue line-style id, or a dash name ("dash", "solid", ...).
  QString styleName;
  //! Millimetres.
  double width = 0.32;
  QString colorToken;
  //! The catalogue style has dashes, symbols or components.
  bool hasPattern = false;
  //! Millimetres of one pattern repeat.
  double intervalLength = 0.0;
  //! Sideways offset in millimetres; drawn for composite components only.
  double offset = 0.0;
  QList<LineDash> dashes;
  QList<LineSymbol> symbols;
  int capStyle = 0;  //!< 0 flat, 1 square, 2 round
  int joinStyle = 1; //!< 0 bevel, 1 miter, 2 round
  bool isComposite = false;
  //! One entry per component of a composite style; components have none.
  QList<CurveStyleEntry> components;
  // Display keys of the first instruction of this style.
  int drawingPriority = 0;
  QString displayPlane;
  int scaleMinimum = 0;
  int scaleMaximum = 0;
  QStringList viewingGroups;
  //! Curve record ids drawn with this style; never empty.
  QSet<int> rcids;
};

//! One symbol placed on one curve record.
struct CurveSymbolEntry
{
  QString symbolName;
  //! A fraction of the line in relative placement, millimetres along it in absolute placement.
  double placementOffset = 0.5;
  bool relativePlacement = true;
  bool rotateWithLine = true;
  //! Degrees to the map of a symbol that does not turn with the line.
  double angle = 0.0;
  double scale = 1.0;
  //! Millimetres.
  double offsetX = 0.0;
  double offsetY = 0.0;
  int drawingPriority = 0;
  QString displayPlane;
  QStringList viewingGroups;
};

//! The one label style of the curve layer.
struct CurveLabelStyle : TextStyle
{
  //! Labels follow the curve (Curved) rather than run straight along it (Line).
  bool curvedPlacement = true;
  //! The built-in depth-contour style rather than one taken from a text instruction.
  bool fromDepthContour = false;
};

//! Feature type code -> its distinct line styles, in the order first met.
using CurveStylesByNftc = QMap<quint16, QList<CurveStyleEntry>>;
//! Curve record id -> the symbols placed on it, in the order met.
using CurveSymbolsByRcid = QMap<int, QList<CurveSymbolEntry>>;

//! What collectLineStyles gathers from the portrayal of the curve features.
struct CurvePortrayal
{
  CurveStylesByNftc stylesByNftc;
  //! Feature type codes of curve features whose portrayal gave a null instruction.
  QSet<quint16> nullInstructionNftcs;
  CurveSymbolsByRcid symbolsByRcid;
  //! Curve record id -> its one label text.
  QHash<int, QString> labelTextsByRcid;
  //! Curve record ids whose label is a depth-contour value.
  QSet<int> depthLabelRcids;
  CurveLabelStyle labelStyle;
  bool hasCurveLabels = false;
  //! Curve record id -> the value of the depth contour drawn on it: what the referenced records' depth figures show.
  QHash<int, double> contourDepths;
  //! Curve record ids that a contour's own depth figures labelled already.
  QSet<int> depthLabelledRcids;
};

//! A curve record that the rule of another feature (a surface's) aimed at one curve, with that feature's type code.
struct ReferencedCurveRecord
{
  quint16 typeCode = 0;
  DrawingInstruction record;
};

/**
 * The half of a curve layer that needs no other feature's rules: what the curve rules gave and one
 * feature per curve record, with the layer that will hold them. CurveLayerBuilder::finishCurveLayer()
 * completes it.
 */
struct CurveLayerDraft
{
  std::unique_ptr<QgsVectorLayer> layer;
  CurvePortrayal portrayal;
  QList<QgsFeature> features;
};

/**
 * Builds the layer "S-101 CRID Curves": one line feature per curve record of a
 * dataset, drawn with the catalogue line styles and symbols that the portrayal
 * of the curve features gives each record, and labelled with their texts and
 * depth-contour values.
 */
class CurveLayerBuilder
{
  public:
    //! \a engine and \a palette are borrowed and may be null; a palette gets the builder a colouriser.
    CurveLayerBuilder( PortrayalEngine *engine, const ColorProfile *palette,
                       const S101Renderer::LayerBuildOptions &options = S101Renderer::LayerBuildOptions() );
    ~CurveLayerBuilder();

    CurveLayerBuilder( const CurveLayerBuilder & ) = delete;
    CurveLayerBuilder &operator=( const CurveLayerBuilder & ) = delete;

    //! Lines, symbols and texts that other features' rules aimed at single curves; drawn with the curve features'.
    void setReferencedRecords( const QList<ReferencedCurveRecord> &records ) { referencedRecords = records; }

    /**
     * The curve layer of \a dataset, or null when it has no curve of at least 2
     * points. \a curveNftc maps curve record ids to the type code of the first
     * feature that uses them; \a curveFeatures are the indices of the features
     * with a curve or composite-curve association. The caller owns the layer.
     */
    QgsVectorLayer *buildCurveLayer( const VeskS101Dataset &dataset, const QHash<int, quint16> &curveNftc,
                                     const QList<qsizetype> &curveFeatures );

    /**
     * The first half of buildCurveLayer(): the curve rules and the features, without the referenced
     * records. It may run beside the surface rules that give those records; the draft's layer lives
     * on the calling thread. No layer when the memory provider cannot make one.
     */
    CurveLayerDraft draftCurveLayer( const VeskS101Dataset &dataset, const QHash<int, quint16> &curveNftc,
                                     const QList<qsizetype> &curveFeatures );
    //! The second half: folds in the referenced records set by now and styles the layer; null when it has no feature.
    QgsVectorLayer *finishCurveLayer( CurveLayerDraft draft );

    //! Runs the curve rule of every curve feature and gathers styles, symbols and labels; nothing without an engine.
    void collectLineStyles( const VeskS101Dataset &dataset, const QList<qsizetype> &curveFeatures, CurvePortrayal &out );

    //! Appends one feature per curve record with at least 2 usable points, after the geometry clean-up.
    void buildCurveFeatures( const VeskS101Dataset &dataset, const QHash<int, quint16> &curveNftc, QgsVectorLayer *layer,
                             QList<QgsFeature> &out ) const;

    //! Rule-based labels: depth-contour values, then the other curve texts.
    void applyCurveLabeling( QgsVectorLayer *layer, const CurveLabelStyle &style, const QString &fieldName ) const;

    // Curve symbology (CurveSymbology.cpp).

    //! Sets the rule-based renderer of the curve layer.
    void applyLineStyleRenderer( QgsVectorLayer *layer, const CurveStylesByNftc &stylesByNftc,
                                 const QSet<quint16> &nullInstructionNftcs, const CurveSymbolsByRcid &symbolsByRcid );
    //! A new line symbol, or null without a palette.
    QgsLineSymbol *simpleLineSymbol( const CurveStyleEntry &entry ) const;
    //! A dashed line with the style's symbols repeated along it, or null.
    QgsLineSymbol *patternLineSymbol( const CurveStyleEntry &entry );
    //! The components drawn together, or null when none has a palette colour.
    QgsLineSymbol *compositeLineSymbol( const CurveStyleEntry &entry ) const;
    //! A marker line that draws one symbol at its placement, or null.
    QgsSymbolLayer *curveSymbolLayer( const CurveSymbolEntry &entry );

    PortrayalEngine *engine = nullptr;
    const ColorProfile *colorProfile = nullptr;
    //! "Symbols" under the portrayal catalogue; empty without an engine.
    QString symbolFolder;
    SvgColorizer *colorizer = nullptr;
    S101Renderer::LayerBuildOptions options;
    QList<ReferencedCurveRecord> referencedRecords;

  private:
    //! The time and the curve features of the last draftCurveLayer(), for the build's log.
    qint64 draftMs = 0;
    int draftFeatures = 0;

    //! collectLineStyles() without the referenced records.
    void collectOwnLineStyles( const VeskS101Dataset &dataset, const QList<qsizetype> &curveFeatures, CurvePortrayal &out );
    //! Folds the referenced records into \a out; depth figures become the value of the contour on the curve.
    void addReferencedRecords( CurvePortrayal &out ) const;
    //! Adds a line record of feature type \a nftc to its style entries.
    void addLineStyle( const DrawingInstruction &record, quint16 nftc, CurveStylesByNftc &stylesByNftc ) const;
    //! The SVG file of a symbol id: the catalogue's, the symbol folder's, else the fallback symbol; empty when none.
    QString resolveSymbolFile( const QString &id, bool tryWithoutSvgSuffix );
    //! Gives a marker line its SVG marker; false when the registry makes none.
    bool attachSvgMarker( QgsSymbolLayer *markerLine, const QString &svgFile, const QString &strokeOverride,
                          const QString &fillOverride, const QRectF &defaultViewBox, double scale, double angle,
                          const QPointF &extraOffset, bool useColorizer );
    bool hasPalette() const;
};

//! DRVAL1, else depthRangeMinimumValue, else NaN.
double depthRangeValue( const S101Feature &feature );

//! The label text of a depth-contour value: whole metres without decimals, else one decimal.
QString depthContourLabel( double value );
