// vesk-s101-viewer: the S-101 chart viewer. It has no options of its own; the
// arguments go to the Qt application unchanged.

#include "app/ViewerStartup.h"

int main( int argc, char **argv )
{
  return runViewer( argc, argv );
}
