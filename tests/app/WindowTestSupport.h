#pragma once

// Shared by the tests that drive the main window. They reach its handlers the
// way the user's actions do: through its toolbar actions, and through the
// signals of the objects it listens to (the docks, the query tool, the
// canvas), so a renamed handler or a lost connection fails at build or test
// time alike.

#include "app/VeskAttributeTable.h"
#include "app/VeskCatalogView.h"
#include "app/VeskS101MainWin.h"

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

/**
 * Loads \a path as the open action does and lets the event loop run until no load is left (two
 * minutes at most); false when loads are still running then.
 */
inline bool loadAndWait( VeskS101MainWin &window, const QString &path )
{
  window.loadS101File( path );
  return QTest::qWaitFor( [&window]() { return !window.isLoading(); }, 120000 );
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

//! A click of the query tool at \a point, as the tool reports it (whether or not "Query Info" is on).
inline void queryClick( const VeskS101MainWin &window, const QgsPointXY &point, Qt::MouseButton button = Qt::LeftButton )
{
  QgsMapToolEmitPoint *tool = window.mapCanvas()->findChild<QgsMapToolEmitPoint *>();
  QVERIFY( tool );
  emit tool->canvasClicked( point, button );
}

//! The canvas reporting the mouse over \a point.
inline void mouseOver( const VeskS101MainWin &window, const QgsPointXY &point )
{
  emit window.mapCanvas()->xyCoordinates( point );
}
} // namespace WindowTest
