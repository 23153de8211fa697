#pragma once

#include <QString>

#include <functional>

class VeskS101MainWin;

//! What a caller adds to the viewer's run; the viewer program itself adds nothing.
struct ViewerRunHooks
{
  //! Runs once the window is shown and the start-up log is complete, just before the event loop.
  std::function<void( VeskS101MainWin &window )> windowShown;
};

//! QGIS_PREFIX_PATH from the environment, else the prefix QGIS was found under when the viewer was built.
QString qgisPrefixPath();

/**
 * The viewer's whole run: the process environment, the QGIS application, the
 * crash and start-up logs with their hooks, PROJ and QGIS set-up, the main
 * window shown maximised, the event loop, and the shut-down in order (QGIS,
 * then the window, then the application). Returns the exit code of the event
 * loop. The arguments go to the application object unchanged.
 */
int runViewer( int &argc, char **argv, const ViewerRunHooks &hooks = ViewerRunHooks() );
