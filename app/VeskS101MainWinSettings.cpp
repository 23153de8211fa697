// The main window's settings and information dialogs, and the re-renders that
// follow a change of the portrayal context, the display preferences or the
// viewing groups.

#include "app/VeskS101MainWin.h"

#include "app/CanvasRedraw.h"
#include "app/VeskContextParametersDialog.h"
#include "app/VeskDatasetPropertiesDialog.h"
#include "app/VeskPreferencesDialog.h"
#include "app/VeskS101About.h"
#include "app/VeskViewingGroupDialog.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <QStatusBar>

void VeskS101MainWin::slotOpenContextParameters()
{
  if ( !portrayalLoaded )
  {
    QMessageBox::warning( this, tr( "Context Parameters" ), tr( "Portrayal catalogue is not available. Cannot edit context parameters." ), QMessageBox::Ok );
    return;
  }
  const QList<ContextParameter> &parameters = portrayalEngine.contextParameters.parameters;
  if ( parameters.isEmpty() )
  {
    QMessageBox::information( this, tr( "Context Parameters" ), tr( "No context parameters are defined in the portrayal catalogue." ) );
    return;
  }

  // The dialog edits a copy: a load under way reads the engine's values until it ends.
  QHash<QString, QVariant> values = contextValuesPending ? pendingContextValues : portrayalEngine.contextValues;
  VeskContextParametersDialog dialog( parameters, &values, this );
  if ( dialog.exec() != QDialog::Accepted )
    return;
  if ( loadJob )
  {
    pendingContextValues = values;
    contextValuesPending = true;
    return;
  }
  portrayalEngine.contextValues = values;
  // Marked on every accept: a context table built for an earlier chart would
  // otherwise outlive the new values and portray the next chart loaded.
  portrayalEngine.markContextChanged();
  if ( !datasets.empty() )
    rerenderAllDatasets();
}

void VeskS101MainWin::slotOpenViewingGroups()
{
  if ( viewingGroupManager.groupIds().isEmpty() )
    viewingGroupManager.registerBuiltInGroups();
  VeskViewingGroupDialog *dialog = new VeskViewingGroupDialog( &viewingGroupManager, this );
  dialog->setAttribute( Qt::WA_DeleteOnClose );
  connect( dialog, &VeskViewingGroupDialog::visibilityChanged, this, &VeskS101MainWin::refreshAfterViewingGroupChange );
  dialog->show();
}

void VeskS101MainWin::slotOpenPreferences()
{
  VeskPreferencesDialog dialog( this );
  if ( dialog.exec() == QDialog::Accepted && !datasets.empty() )
    rerenderAllDatasets();
}

void VeskS101MainWin::rerenderAllDatasets()
{
  // The engine belongs to the load under way: every dataset is drawn anew after the last load.
  if ( loadJob )
  {
    rerenderAfterLoads = true;
    return;
  }
  const QString rememberedPath = currentFilePath;
  // The paths are taken first: a rebuild must not leave the loop on a dataset that has gone.
  QStringList paths;
  for ( const auto &entry : datasets )
    paths << entry.first;
  QGuiApplication::setOverrideCursor( QCursor( Qt::WaitCursor ) );
  for ( int i = 0; i < paths.size(); ++i )
  {
    VeskS101Dataset *dataset = findDataset( paths.at( i ) );
    if ( !dataset )
      continue;
    currentFilePath = paths.at( i );
    currentDataset = dataset;
    busyTitle = tr( "Drawing %1 (%2 of %3)" ).arg( QFileInfo( paths.at( i ) ).fileName() ).arg( i + 1 ).arg( paths.size() );
    rebuildLayersFromDataset();
  }
  busyTitle.clear();
  // The canvas keeps the last frame's labels while the set of labelled layers looks the same to it;
  // the layers are all new, so are their texts.
  if ( canvas )
    redrawFromScratch( *canvas );
  currentFilePath = rememberedPath;
  currentDataset = findDataset( rememberedPath );
  QGuiApplication::restoreOverrideCursor();
  statusBar()->clearMessage();
}

void VeskS101MainWin::slotShowAbout()
{
  VeskS101About about( this );
  if ( portrayalLoaded )
    about.setPortrayalCatalogueInfo( portrayalEngine.catalogue.productId, portrayalEngine.catalogue.version );
  else
    about.setPortrayalCatalogueInfo( QStringLiteral( "S-101" ), QStringLiteral( "2.0.0" ) );
  about.setFeatureCatalogueInfo( QStringLiteral( "S-101" ), QStringLiteral( "2.0.0" ) );
  about.exec();
}

void VeskS101MainWin::onCatalogDatasetProperties( QStringList encFilePaths )
{
  if ( encFilePaths.isEmpty() )
  {
    QMessageBox::information( this, tr( "ENC Properties" ), tr( "No ENC datasets are currently loaded." ), QMessageBox::Ok );
    return;
  }
  QList<VeskDatasetPropertiesDialog::Entry> entries;
  for ( const QString &path : qAsConst( encFilePaths ) )
    entries.append( qMakePair( path, static_cast<const VeskS101Dataset *>( findDataset( path ) ) ) );
  VeskDatasetPropertiesDialog dialog( entries, this );
  dialog.exec();
}

void VeskS101MainWin::refreshAfterViewingGroupChange()
{
  // Switching a category changes many groups, each with its signal: they make one rebuild, of
  // every loaded chart, once control is back in the event loop.
  if ( viewingGroupRebuildQueued )
    return;
  viewingGroupRebuildQueued = true;
  QTimer::singleShot( 0, this, [this]() {
    viewingGroupRebuildQueued = false;
    if ( !currentFilePath.isEmpty() && currentDataset && !currentDataset->features.empty() )
      rerenderAllDatasets();
  } );
}
