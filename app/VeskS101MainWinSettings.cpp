// The main window's settings and information dialogs, and the re-render that
// follows a change of the viewing groups.

#include "app/VeskS101MainWin.h"

void VeskS101MainWin::slotOpenContextParameters()
{
}

void VeskS101MainWin::slotOpenViewingGroups()
{
}

void VeskS101MainWin::slotOpenPreferences()
{
}

void VeskS101MainWin::slotShowAbout()
{
}

void VeskS101MainWin::onCatalogDatasetProperties( QStringList encFilePaths )
{
  Q_UNUSED( encFilePaths )
}

void VeskS101MainWin::refreshAfterViewingGroupChange()
{
  if ( !currentFilePath.isEmpty() && currentDataset && !currentDataset->features.empty() )
    rebuildLayersFromDataset();
}
