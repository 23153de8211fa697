#pragma once

// Shared by the tests that drive the main window. They reach its handlers the
// way the user's actions do: through its toolbar actions, and through the
// signals of the objects it listens to (the docks, the query tool, the
// canvas), so a renamed handler or a lost connection fails at build or test
// time alike.

#include "app/VeskAttributeTable.h"
#include "app/VeskCatalogView.h"
#include "app/VeskS101MainWin.h"
#include "renderer/ChartProjection.h"

#include <QAction>
#include <QList>
#include <QString>
#include <QToolBar>
#include <QtTest>

#include <qgsmapcanvas.h>
#include <qgsmaptoolemitpoint.h>
#include <qgspointxy.h>

namespace WindowTest
{
//! The action of the window's "Navigation" toolbar with \a text, or null.
inline QAction *toolbarAction( const QMainWindow &window, const QString &text )
{
  const QToolBar *toolbar = window.findChild<QToolBar *>( QStringLiteral( "navToolbar" ) );
  const QList<QAction *> actions = toolbar ? toolbar->actions() : QList<QAction *>();
  for ( QAction *action : actions )
  {
    if ( action->text() == text )
      return action;
  }
  return nullptr;
}

//! True once no load is left and the canvas has drawn the chart the last one brought.
inline bool loadedAndDrawn( const VeskS101MainWin &window )
{
  return !window.isLoading() && !window.isDrawingLoadedChart();
}

/**
 * Loads \a path as the open action does and lets the event loop run until no load is left and
 * its chart is drawn (two minutes at most); false when loads are still running then.
 */
inline bool loadAndWait( VeskS101MainWin &window, const QString &path )
{
  window.loadS101File( path );
  return QTest::qWaitFor( [&window]() { return loadedAndDrawn( window ); }, 120000 );
}

//! The window's catalogue dock: its signals stand for the user's picks and requests in it.
inline VeskCatalogView &catalog( const VeskS101MainWin &window )
{
  return *window.findChild<VeskCatalogView *>();
}

//! The window's "Feature Information" table.
inline VeskAttributeTable &attributeTable( const VeskS101MainWin &window )
{
  return *window.findChild<VeskAttributeTable *>();
}

//! \a degrees (longitude, latitude) on the canvas's map.
inline QgsPointXY onMap( const QgsPointXY &degrees )
{
  return S101Renderer::ChartProjection().toMap( degrees );
}

//! The pixel of the canvas at \a degrees.
inline QPoint pixelAt( QgsMapCanvas &canvas, const QgsPointXY &degrees )
{
  const QgsPointXY pixel = canvas.getCoordinateTransform()->transform( onMap( degrees ) );
  return QPoint( qRound( pixel.x() ), qRound( pixel.y() ) );
}

//! A click of the query tool at \a degrees, as the tool reports it (whether or not "Query Info" is on).
inline void queryClick( const VeskS101MainWin &window, const QgsPointXY &degrees, Qt::MouseButton button = Qt::LeftButton )
{
  QgsMapToolEmitPoint *tool = window.mapCanvas()->findChild<QgsMapToolEmitPoint *>();
  QVERIFY( tool );
  emit tool->canvasClicked( onMap( degrees ), button );
}

//! The canvas reporting the mouse over \a degrees.
inline void mouseOver( const VeskS101MainWin &window, const QgsPointXY &degrees )
{
  emit window.mapCanvas()->xyCoordinates( onMap( degrees ) );
}
} // namespace WindowTest
