#pragma once

#include <qgslabelingenginesettings.h>

namespace S101Renderer
{
/**
 * The placement engine's settings for the chart, the same wherever a chart is drawn (the window's
 * canvas and the tools). Texts along curves get three candidate positions per centimetre of line
 * rather than five: a curve's text still finds a place along the line clear of the symbols beside
 * it (with two it was put over them more often), and the candidates' conflicts, most of the
 * placement's work at large scales, fall with their number.
 */
QgsLabelingEngineSettings chartLabelingEngineSettings();
} // namespace S101Renderer
