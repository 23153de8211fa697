#pragma once

#include "portrayal/instructions/DisplayParameters.h"

#include <QString>
#include <QStringList>
#include <QStringView>

/*
 * Parsers of drawing-instruction entries.
 *
 * An entry holds items separated by ";", each a key, a ":" and a value whose parts
 * are separated by ",". Every parser looks for its key anywhere in the trimmed entry
 * (first occurrence wins) and returns its absent result when the key is missing or
 * its value does not read. None of them reports anything or keeps state.
 */

struct LinePlacementParams
{
  bool relative = true;
  double offset = 0.0;
  bool fourthValue = true;
  bool present = false;
};

struct SimpleLineStyleParams
{
  QString dashName;
  double width = 0.0;
  QString colorToken;
  bool valid = false;
};

struct TextStyleParams
{
  double fontSize = 0.0;
  QString fontColorToken;
  double offsetX = 0.0;
  double offsetY = 0.0;
  double verticalOffset = 0.0;
  int alignHorizontal = -1; //!< -1 unset, 0 start, 1 centre, 2 end
  int alignVertical = -1;   //!< -1 unset, 0 top, 1 centre, 2 bottom
  bool present = false;
};

struct AugmentedRayParams
{
  QString crs;
  double direction = 0.0;
  QString lengthCrs;
  double length = 0.0;
  bool valid = false;
};

struct ArcByRadiusParams
{
  double centreX = 0.0;
  double centreY = 0.0;
  double radius = 0.0;
  double startAngle = 0.0;
  double sweepAngle = 0.0;
  bool valid = false;
};

struct AugmentedPathParams
{
  QStringList crsNames;
  bool present = false;
};

//! The text as QString::toInt( &ok, 10 ) reads it.
int readInteger( QStringView text, bool &ok );

//! Viewing-group ids of "ViewingGroup:", in order, empty parts dropped.
QStringList parseViewingGroups( const QString &entry );

//! True when "Hover:" says "true" or "1", in any case.
bool parseHover( const QString &entry );

DisplayParameters parseDisplayParameters( const QString &entry );

//! Each display key from the first entry that gives it a non-zero or non-empty value; hover when any entry says so.
DisplayParameters mergeDisplayParameters( const QStringList &entries );

//! One step of mergeDisplayParameters: folds the display keys of one entry into \a merged.
void mergeDisplayParametersInto( DisplayParameters &merged, const DisplayParameters &entry );

//! Symbol id of "PointInstruction:", or of the form PointSymbol('id') when the entry starts with it.
QString parsePointInstruction( const QString &entry );

QString parseLineInstruction( const QString &entry );

//! Text of "TextInstruction:" with the escapes &a &s &c &m decoded.
QString parseTextInstruction( const QString &entry );

QString parseAreaFillReference( const QString &entry );

QString parseColorFillToken( const QString &entry );

double parseColorFillTransparency( const QString &entry );

/**
 * Reads "Rotation:CRS,angle". Sets \a angle to 0 and \a geographic to true first;
 * returns false when the key is absent, has fewer than two parts or names neither
 * GeographicCRS nor PortrayalCRS.
 */
bool parseRotation( const QString &entry, double &angle, bool &geographic );

LinePlacementParams parseLinePlacement( const QString &entry );

//! Reads "SimpleLineStyle:dash,width,colour"; the colour is cut at the next ";".
SimpleLineStyleParams parseSimpleLineStyle( const QString &entry );

//! The text style over a whole list; later entries override earlier ones key by key.
TextStyleParams parseTextStyle( const QStringList &entries );

AugmentedRayParams parseAugmentedRay( const QString &entry );

ArcByRadiusParams parseArcByRadius( const QString &entry );

AugmentedPathParams parseAugmentedPath( const QString &entry );

//! True when "ClearGeometry" appears anywhere in the entry, in any case.
bool hasClearGeometry( const QString &entry );

//! True when the entry is "NullInstruction" (any case, blanks around it allowed).
bool isNullInstruction( const QString &entry );

//! Removes every entry that is "NullInstruction" (any case, blanks around it allowed).
void removeNullInstructions( QStringList &entries );

//! True when "AreaFillReference:DIAMOND1" appears anywhere in the entry: the shallow-water pattern.
bool hasShallowPattern( const QString &entry );

//! Decodes the text escapes of the rules: &a "&", &s ";", &c ":", &m ",". Other "&" stay as they are.
QString decodeInstructionText( QStringView text );
