#include "app/VeskS101MainWin.h"
#include "renderer/LayerFeatures.h"

#include <QMessageBox>

void VeskS101MainWin::showRefusedFeatures( const QString &fileName )
{
  // The render log names the layers and the reason; the user learns that the chart lacks something.
  const int refused = S101Renderer::takeRefusedFeatures();
  if ( refused <= 0 )
    return;
  QMessageBox::warning( this, tr( "S-101 Display" ),
                        tr( "%1: %2 features could not be put on the chart layers and are not drawn (see render.log)." )
                          .arg( fileName )
                          .arg( refused ),
                        QMessageBox::Ok );
}
