// The main window's datasets: opening, listing, layers per dataset, removal.

#include "app/VeskS101MainWin.h"

#include "app/VeskCatalogView.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include <qgsmapcanvas.h>

VeskS101Dataset *VeskS101MainWin::findDataset( const QString &encFilePath )
{
  const auto it = datasets.find( encFilePath );
  return it == datasets.end() ? nullptr : &it->second;
}

void VeskS101MainWin::loadS101File( const QString &path )
{
  if ( path.isEmpty() || !canvas || findDataset( path ) )
    return;

  const auto inserted = datasets.try_emplace( path );
  VeskS101Dataset &dataset = inserted.first->second;
  QString errorText;
  if ( !dataset.parse( path, errorText ) )
  {
    datasets.erase( inserted.first );
    QMessageBox::critical( this, tr( "S-101 Parse Error" ), errorText, QMessageBox::Ok );
    return;
  }

  currentDataset = &dataset;
  currentFilePath = path;
  currentDirectory = QFileInfo( path ).absolutePath();
  if ( catalogView )
    catalogView->populate( dataset, QFileInfo( path ).fileName(), path );
  rebuildLayersFromDataset();
}

void VeskS101MainWin::rebuildLayersFromDataset()
{
  // The chart layers of the current dataset come from the layer builders;
  // until they are wired in, a loaded dataset is listed but not drawn.
}

void VeskS101MainWin::onFeatureTypeVisibilityChanged( QString encFilePath, quint16 usNFTC, bool bVisible )
{
  Q_UNUSED( encFilePath )
  Q_UNUSED( usNFTC )
  Q_UNUSED( bVisible )
}

void VeskS101MainWin::onSoundingRebuildTimeout()
{
}

void VeskS101MainWin::onCatalogZoomToDataset( QString encFilePath )
{
  Q_UNUSED( encFilePath )
}

void VeskS101MainWin::onCatalogRemoveDataset( QString encFilePath )
{
  Q_UNUSED( encFilePath )
}

void VeskS101MainWin::slotCloseENC()
{
}
