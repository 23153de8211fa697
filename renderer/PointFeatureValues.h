#pragma once

#include "portrayal/instructions/TextStyle.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QVariant>

class S101Feature;

// The values that the portrayed point layer and the sounding layers derive
// from a feature, a depth or a drawing instruction.

//! One text of one point of a feature.
struct PointTextRecord
{
  QString text;
  TextStyle style;
  int drawingPriority = 0;
  int scaleMinimum = 0;
  int scaleMaximum = 0;
};

//! The texts of one point, as one label.
struct CombinedPointText
{
  //! The leading text, then each other text that differs from it, one per line.
  QString text;
  //! Style of the leading text.
  TextStyle style;
  int drawingPriority = 0;
  //! Scale limits of the leading text: those of the label where no symbol carries it.
  int scaleMinimum = 0;
  int scaleMaximum = 0;
};

//! The highest drawing priority leads (instruction order among equals); the others follow when they differ from it.
CombinedPointText combinePointTexts( QList<PointTextRecord> records );

/**
 * The symbol of a "Wreck" feature drawn with "FOULGND1" (any case): "DANGER01"
 * or "DANGER02" by its depth (value of sounding, else defaultClearanceDepth),
 * else by its category and water level. Any other symbol id comes back
 * unchanged. Attributes are read under their S-101 code names
 * (valueOfSounding, categoryOfWreck, waterLevelEffect), else under their S-57
 * acronyms (VALSOU, CATWRK, WATLEV).
 */
QString wreckSymbol( const S101Feature &feature, const QString &symbolId );

//! The wreck's value of sounding (valueOfSounding, else VALSOU); NaN when it has none.
double wreckValueOfSounding( const S101Feature &feature );

/**
 * The depth figure of a wreck: whole metres from 10 m, tenths from 1 m,
 * hundredths below, each truncated so that it never shows more water than was
 * measured; a leading "0" is dropped (".25"). Empty for a non-finite value.
 */
QString wreckDepthText( double valueOfSounding );

//! True when \a symbolId is one of the catalogue's sounding-figure symbols (SOUNDG.., SOUNDS..).
bool isDepthFigureSymbol( const QString &symbolId );

//! A sounding label: whole metres and the tenths digit of |depth|, truncated as the catalogue does.
struct SoundingFigures
{
  QString whole;
  int tenths = 0;
};
SoundingFigures soundingFigures( double depth );

/**
 * A text offset (millimetres) pushed out of a symbol of \a symbolSize
 * millimetres: shorter than half the size plus 1 mm it is stretched to that
 * length in its own direction, or to the right when it is zero.
 */
QPointF textOffsetClearOfSymbol( QPointF offset, double symbolSize );

/**
 * True for the features whose texts must never give way to other labels: lights (every type whose
 * name starts with "Light") and dangers (rocks, obstructions and wrecks).
 */
bool textMustShow( const S101Feature &feature );

//! The height in millimetres of one line of text of \a fontSize points (10 points when not positive).
double textLineHeight( double fontSize );

//! "Center" (1), "Right" (2), else "Left".
QString horizontalAlignmentName( int alignment );
//! "Top" (0), "Bottom" (2), else "Half".
QString verticalAlignmentName( int alignment );

/**
 * The quadrant of a point (QGIS numbering: 0 above left to 8 below right) that a text of these
 * alignments sits in: the alignment names the side of the text on the point, so a start-aligned
 * ("Left") text lies right of it and a top-aligned one below. Unknown names count as "Left", "Half".
 */
int labelQuadrant( const QString &horizontalAlignment, const QString &verticalAlignment );

//! A text's rank among labels: 10 when it must show, else its drawing priority (15 when null) from 0 to 30 as 0 to 5.
int labelRank( bool mustShow, const QVariant &drawingPriority );

//! An offset as QGIS reads one from a field: "x,y".
QString offsetPair( double x, double y );

//! A text offset in millimetres, y counted upwards, as QGIS reads a label offset: "x,y" with y counted downwards.
QString labelOffset( double x, double y );
