#pragma once

#include "portrayal/instructions/TextStyle.h"
#include "s101/PrimitiveKind.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

/**
 * One render record for one spatial record (point, curve or surface primitive).
 *
 * Made by the instruction interpreters from the drawing-instruction strings of a
 * feature; read field by field by the chart-layer builders. A plain value type:
 * copies share the implicitly shared Qt members.
 */
class DrawingInstruction
{
  public:
    enum Kind
    {
      KindSymbol = 0,
      KindLine = 1,
      KindAreaFill = 2,
      KindText = 3,
      KindNone = 4
    };

    //! Length CRS of augmented rays and paths, which sets the unit of their lengths.
    enum AugmentedLengthCrs
    {
      LengthCrsLocal = 0,     //!< LocalCRS or PortrayalCRS: millimetres on the chart
      LengthCrsGeographic = 1 //!< GeographicCRS: metres on the ground
    };

    DrawingInstruction() = default;

    PrimitiveKind primitive = PrimitiveKind::Point; //!< point, curve or surface
    int kind = KindNone;
    int spatialId = 0;
    quint16 featureTypeCode = 0;

    // Display keys
    int drawingPriority = 0;
    QStringList viewingGroups;
    QString displayPlane;
    int scaleMinimum = 0;
    int scaleMaximum = 0;
    bool hover = false;

    // Augmented geometry of point features, in the frame of the point
    int hasAugmentedGeometry = 0;
    QList<QList<QPointF>> augmentedPaths;
    int augmentedCrsMode = 0;
    int augmentedLengthCrs = LengthCrsLocal; //!< AugmentedLengthCrs of augmentedPaths

    // Lines
    QString lineColorToken;
    QString lineStyle;
    double lineWidth = 0.0;

    // Fills
    QString fillColorToken;
    QString areaFillReference;
    double fillTransparency = 0.0;

    // Symbols
    QString symbolName;
    double symbolScale = 1.0;
    double rotation = 0.0;
    double symbolOffsetX = 0.0;
    double symbolOffsetY = 0.0;
    QString symbolOverrideKey;
    QHash<QString, QString> symbolColorOverrides;
    double linePlacementOffset = 0.0;
    int linePlacementMode = 0;   //!< 0 relative, 1 absolute
    int linePlacementOption = 2; //!< 2 when the placement's fourth value is true or no placement applies, else 0
    //! A symbol on a curve under a rotation in the portrayal frame: \a rotation is its angle to the map, not to the line.
    bool upright = false;

    // Text
    QString text;
    TextStyle textStyle;
};
