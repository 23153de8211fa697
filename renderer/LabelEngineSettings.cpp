/*
 * Makes new label engine settings that differ from the QGIS defaults in one value.
 */
#include "renderer/LabelEngineSettings.h"

namespace S101Renderer
{
QgsLabelingEngineSettings chartLabelingEngineSettings()
{
  QgsLabelingEngineSettings settings;
  settings.setMaximumLineCandidatesPerCm( 3.0 );
  return settings;
}
} // namespace S101Renderer
