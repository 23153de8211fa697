/*
 * Sorts the surface instructions of each feature into styles, labels and priorities. Each
 * instruction's surface and type are turned into a style code, and its kind then decides which
 * parts of the portrayal it changes. Results pile up in the public portrayal member over
 * successive calls of add, so the order of calls matters where a later value replaces an earlier
 * one.
 */
#include "renderer/SurfaceStyleCollector.h"

#include "portrayal/instructions/DrawingInstruction.h"

SurfaceStyleCollector::SurfaceStyleCollector( const QSet<quint16> &datasetTypeCodes )
  : mCodes( datasetTypeCodes )
{
}

void SurfaceStyleCollector::add( quint16 typeCode, const QList<DrawingInstruction> &instructions )
{
  for ( const DrawingInstruction &instruction : instructions )
  {
    if ( instruction.primitive != PrimitiveKind::Surface )
      continue;
    // The code is taken before the kind is looked at, so a text instruction also claims one,
    // although it adds no style.
    const quint32 code = mCodes.codeFor( instruction.spatialId, typeCode );
    switch ( instruction.kind )
    {
      case DrawingInstruction::KindAreaFill:
      {
        SurfaceStyle &style = portrayal.styles[code];
        style.spatialIds.insert( instruction.spatialId );
        // Empty fields leave the style as it is, so one instruction may bring the colour and
        // another the area fill. Transparency travels with the colour and is not changed without
        // it.
        if ( !instruction.fillColorToken.isEmpty() )
        {
          style.fillColorToken = instruction.fillColorToken;
          style.fillTransparency = instruction.fillTransparency;
        }
        if ( !instruction.areaFillReference.isEmpty() )
          style.areaFillReference = instruction.areaFillReference;
        style.addScaleBand( instruction.scaleMinimum, instruction.scaleMaximum );
        // A priority of 0 or less is not recorded; of several positive ones for a surface, the
        // last stays.
        if ( instruction.drawingPriority > 0 )
          portrayal.priorities.insert( instruction.spatialId, instruction.drawingPriority );
        break;
      }
      case DrawingInstruction::KindLine:
      {
        SurfaceStyle &style = portrayal.styles[code];
        // The lookup above has already created the style entry, so a line without a style name
        // leaves an entry but no surface id or scale band.
        if ( instruction.lineStyle.isEmpty() )
          break;
        style.lineStyle = instruction.lineStyle;
        style.lineWidth = instruction.lineWidth;
        style.lineColorToken = instruction.lineColorToken;
        // The boundary belongs to this surface alone, in the band of its own instruction.
        style.spatialIds.insert( instruction.spatialId );
        style.addScaleBand( instruction.scaleMinimum, instruction.scaleMaximum );
        break;
      }
      case DrawingInstruction::KindSymbol:
      {
        if ( instruction.symbolName.isEmpty() )
          break;
        SurfaceStyle &style = portrayal.styles[code];
        style.addCentroidSymbol( { instruction.symbolName, instruction.rotation, instruction.symbolScale } );
        style.spatialIds.insert( instruction.spatialId );
        style.addScaleBand( instruction.scaleMinimum, instruction.scaleMaximum );
        break;
      }
      case DrawingInstruction::KindText:
      {
        if ( instruction.text.isEmpty() )
          break;
        const auto kept = mLabelPriorities.constFind( instruction.spatialId );
        // With priorities 5, 5 and 6, the first text is stored, the second is dropped and the
        // third replaces it.
        if ( kept != mLabelPriorities.constEnd() && kept.value() >= instruction.drawingPriority )
          break;
        portrayal.labels.insert( instruction.spatialId, SurfaceLabel { instruction.text, instruction.textStyle } );
        mLabelPriorities.insert( instruction.spatialId, instruction.drawingPriority );
        break;
      }
      case DrawingInstruction::KindNone:
        portrayal.nullInstructionNftcs.insert( typeCode );
        // operator[] creates an empty style if the code has none yet, and keeps one that other
        // instructions have filled.
        portrayal.styles[code];
        break;
    }
  }
}
