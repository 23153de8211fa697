// x11-close-window TITLE: asks every top-level X11 window named TITLE to close,
// as a window manager does when the user closes it (WM_DELETE_WINDOW). Exits
// 0 when at least one window was asked, 1 when none is named so, 2 without a
// display.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

namespace
{
// Compares the UTF-8 title first and falls back to the older WM_NAME property. Either one may
// match, and the whole title has to be equal, not a part of it.
bool nameMatches( Display *display, Window window, Atom netWmName, Atom utf8, const char *title )
{
  bool match = false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char *data = nullptr;
  // The length of 1024 counts 32-bit units, so up to 4096 bytes of the title are read. Xlib adds a
  // zero byte behind the data, which lets strcmp work on it.
  if ( XGetWindowProperty( display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count, &remaining, &data ) == Success && data )
  {
    match = std::strcmp( reinterpret_cast<const char *>( data ), title ) == 0;
    XFree( data );
  }
  char *name = nullptr;
  if ( !match && XFetchName( display, window, &name ) && name )
  {
    match = std::strcmp( name, title ) == 0;
    XFree( name );
  }
  return match;
}
} // namespace

int main( int argc, char **argv )
{
  if ( argc != 2 )
  {
    std::fprintf( stderr, "usage: x11-close-window TITLE\n" );
    return 2;
  }
  Display *display = XOpenDisplay( nullptr );
  if ( !display )
    return 2;

  const Atom protocols = XInternAtom( display, "WM_PROTOCOLS", False );
  const Atom deleteWindow = XInternAtom( display, "WM_DELETE_WINDOW", False );
  const Atom netWmName = XInternAtom( display, "_NET_WM_NAME", False );
  const Atom utf8 = XInternAtom( display, "UTF8_STRING", False );

  Window root = 0;
  Window parent = 0;
  Window *children = nullptr;
  unsigned int count = 0;
  int asked = 0;
  if ( XQueryTree( display, DefaultRootWindow( display ), &root, &parent, &children, &count ) )
  {
    for ( unsigned int i = 0; i < count; ++i )
    {
      // The loop goes on after a match, so several windows with the same title are all asked.
      if ( !nameMatches( display, children[i], netWmName, utf8, argv[1] ) )
        continue;
      XEvent event;
      std::memset( &event, 0, sizeof( event ) );
      event.xclient.type = ClientMessage;
      event.xclient.window = children[i];
      // The request is a WM_PROTOCOLS message whose first long names the protocol and whose second
      // is the time; format 32 selects the longs.
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>( deleteWindow );
      event.xclient.data.l[1] = CurrentTime;
      // With an empty event mask the server delivers the event to the client that created the
      // window.
      XSendEvent( display, children[i], False, NoEventMask, &event );
      ++asked;
    }
    if ( children )
      XFree( children );
  }
  XFlush( display );
  XCloseDisplay( display );
  std::printf( "asked: %d\n", asked );
  return asked > 0 ? 0 : 1;
}
