// The main window's selection and query: highlights, map query, coordinate
// read-out and node markers. They act on chart layers, which are not on the
// canvas yet, so the handlers only keep the switches.

#include "app/VeskS101MainWin.h"

void VeskS101MainWin::slotToggleVertexMarkers( bool bChecked )
{
  showNodes = bChecked;
}

void VeskS101MainWin::slotClearSelection()
{
}

void VeskS101MainWin::onCatalogClearHighlight()
{
}

void VeskS101MainWin::onCatalogPrimitiveSelected( QString encFilePath, int ePrim, quint32 uiRCID )
{
  Q_UNUSED( encFilePath )
  Q_UNUSED( ePrim )
  Q_UNUSED( uiRCID )
}

void VeskS101MainWin::onCatalogMultiprimitivesSelected( QString encFilePath, int ePrim, QList<quint32> rcidList )
{
  Q_UNUSED( encFilePath )
  Q_UNUSED( ePrim )
  Q_UNUSED( rcidList )
}

void VeskS101MainWin::onCatalogFeatureSelected( QString encFilePath, quint32 uiFRID )
{
  Q_UNUSED( encFilePath )
  Q_UNUSED( uiFRID )
}

void VeskS101MainWin::onCatalogMridSelected( QString encFilePath, quint32 uiMRID, QList<quint32> pridList )
{
  Q_UNUSED( encFilePath )
  Q_UNUSED( uiMRID )
  Q_UNUSED( pridList )
}

void VeskS101MainWin::onAttrFeatureHighlightRequested( QString encFilePath, quint32 uiFRID )
{
  Q_UNUSED( encFilePath )
  Q_UNUSED( uiFRID )
}

void VeskS101MainWin::onMapMouseMoved( QgsPointXY pt )
{
  Q_UNUSED( pt )
}

void VeskS101MainWin::onQueryMapClicked( QgsPointXY pt, Qt::MouseButton button )
{
  Q_UNUSED( pt )
  Q_UNUSED( button )
}
