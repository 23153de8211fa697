// vesk-icon-painter OUTDIR: paints the viewer's icons and logos as PNG files with
// alpha into OUTDIR and writes the resource bundle "vesk_icons.qrc" that lists
// them. Every picture is drawn here with QPainter on a 64-unit grid and scaled
// to the size its name carries.
//
// On a dark palette the viewer keeps only the alpha of an icon and paints it
// light grey, so the details of an icon live in its alpha: bodies are
// translucent, marks on solid discs are cut out, and strokes are opaque.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <QtMath>

#include <cstdio>
#include <functional>

namespace
{
const QColor kNavy( 0x16, 0x3f, 0x66 );
// paintSelect() and paintPolygon() repeat these three components as literals with their own alpha,
// so a change here has to be made there too.
const QColor kSea( 0x2a, 0x8f, 0xbd );
const QColor kSeaLight( 0xcf, 0xe8, 0xf5 );
const QColor kAmber( 0xf0, 0xb4, 0x29 );
const QColor kAmberDark( 0xb7, 0x7c, 0x0c );
const QColor kRed( 0xc6, 0x28, 0x28 );
const QColor kGreen( 0x2e, 0x7d, 0x32 );
const QColor kSlate( 0x45, 0x5a, 0x64 );
const QColor kMagenta( 0xd0, 0x2a, 0xc8 );
const QColor kYellow( 0xff, 0xe0, 0x3a );

using Painting = std::function<void( QPainter & )>;

QPen pen( const QColor &color, double width )
{
  return QPen( color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin );
}

// Replaces the alpha of the colour, on a scale of 0 to 255, and does not multiply it; the argument
// itself stays unchanged.
QColor translucent( const QColor &color, int alpha = 110 )
{
  QColor result = color;
  result.setAlpha( alpha );
  return result;
}

//! Makes the stroke of \a path, \a width wide, fully transparent.
void cutOut( QPainter &p, const QPainterPath &path, double width )
{
  // The clear mode would turn all later drawing into erasing, so save and restore confine it to
  // this one stroke. Black is only a placeholder, since the mode ignores the source colour.
  p.save();
  p.setCompositionMode( QPainter::CompositionMode_Clear );
  p.strokePath( path, pen( Qt::black, width ) );
  p.restore();
}

//! Makes the area of \a path fully transparent.
void cutOutArea( QPainter &p, const QPainterPath &path )
{
  p.save();
  p.setCompositionMode( QPainter::CompositionMode_Clear );
  p.fillPath( path, Qt::black );
  p.restore();
}

// Draws count wavy lines, gap units apart, the first at top. The painter keeps this pen and an
// empty brush afterwards, so a caller that goes on drawing sets its own.
void waves( QPainter &p, double left, double right, double top, int count, double gap, const QColor &color, double width )
{
  p.setPen( pen( color, width ) );
  p.setBrush( Qt::NoBrush );
  for ( int i = 0; i < count; ++i )
  {
    const double y = top + i * gap;
    QPainterPath path( QPointF( left, y ) );
    const double step = ( right - left ) / 4.0;
    // Four quadratic arcs bend up and down in turn. A control point 3 units off the line puts the
    // crest at half of that, 1.5. From 15 to 49 the step is 8.5 and the first control point lies
    // at x 19.25, above the line.
    for ( int k = 0; k < 4; ++k )
      path.quadTo( QPointF( left + step * ( k + 0.5 ), y + ( k % 2 ? 3.0 : -3.0 ) ), QPointF( left + step * ( k + 1 ), y ) );
    p.drawPath( path );
  }
}

//! A chart sheet with a folded corner and waves.
void chartSheet( QPainter &p, const QRectF &r )
{
  QPainterPath sheet;
  // Used across and down alike, so the fold runs at 45 degrees whatever the shape of the sheet; a
  // width of 36 gives 10.08.
  const double fold = r.width() * 0.28;
  sheet.moveTo( r.topLeft() );
  sheet.lineTo( r.right() - fold, r.top() );
  sheet.lineTo( r.right(), r.top() + fold );
  sheet.lineTo( r.bottomRight() );
  sheet.lineTo( r.bottomLeft() );
  sheet.closeSubpath();
  p.setPen( pen( kNavy, 2.5 ) );
  p.setBrush( translucent( Qt::white, 120 ) );
  p.drawPath( sheet );
  p.setBrush( kSeaLight );
  // Left open on purpose of the fill: the brush closes the triangle by itself, while the slanted
  // edge is stroked only once, as part of the sheet.
  QPainterPath corner;
  corner.moveTo( r.right() - fold, r.top() );
  corner.lineTo( r.right() - fold, r.top() + fold );
  corner.lineTo( r.right(), r.top() + fold );
  p.drawPath( corner );
  // The lines lie at 45, 62 and 79 percent of the height. For the sheet in paintLoad(), from y 6
  // and 34 high, that is 21.3, 27.08 and 32.86.
  waves( p, r.left() + 5, r.right() - 5, r.top() + r.height() * 0.45, 3, r.height() * 0.17, kSea, 2.5 );
}

// The handle comes first so that the rim hides the joint: its round cap reaches back to 16.3 units
// from the lens centre, and the rim covers 15.5 to 20.5.
void magnifier( QPainter &p )
{
  p.setPen( pen( kSlate, 7 ) );
  p.drawLine( QPointF( 40, 40 ), QPointF( 56, 56 ) );
  p.setPen( pen( kNavy, 5 ) );
  p.setBrush( translucent( kSeaLight, 90 ) );
  p.drawEllipse( QPointF( 26, 26 ), 18, 18 );
}

// Fills a triangle that points along angleDegrees. As y grows downwards, 90 points down and -90
// up. Tip (62, 32), angle 0 and size 16 put the base at x 46, from y 22.4 to 41.6. The pen is off
// afterwards.
void arrowHead( QPainter &p, const QPointF &tip, double angleDegrees, double size, const QColor &color )
{
  const double a = qDegreesToRadians( angleDegrees );
  const QPointF back( tip.x() - size * qCos( a ), tip.y() - size * qSin( a ) );
  const QPointF side( -qSin( a ) * size * 0.6, qCos( a ) * size * 0.6 );
  p.setPen( Qt::NoPen );
  p.setBrush( color );
  p.drawPolygon( QPolygonF( { tip, back + side, back - side } ) );
}

void paintLoad( QPainter &p )
{
  // An open folder with a chart sheet rising out of it.
  p.setPen( pen( kAmberDark, 2.5 ) );
  p.setBrush( kAmber.darker( 115 ) );
  QPainterPath back;
  back.moveTo( 4, 54 );
  back.lineTo( 4, 12 );
  back.lineTo( 22, 12 );
  back.lineTo( 27, 18 );
  back.lineTo( 56, 18 );
  back.lineTo( 56, 54 );
  back.closeSubpath();
  p.drawPath( back );
  // The sheet reaches down to y 40, but the front of the folder, drawn later from y 28, covers its
  // lower part.
  chartSheet( p, QRectF( 14, 6, 36, 34 ) );
  const QPolygonF front( { QPointF( 4, 56 ), QPointF( 12, 28 ), QPointF( 62, 28 ), QPointF( 56, 56 ) } );
  QPainterPath frontPath;
  frontPath.addPolygon( front );
  frontPath.closeSubpath();
  // Clears 3.5 units on both sides of the front's outline. The front's own pen takes back 1.25 of
  // the outer side, which leaves a transparent gap of 2.25 that separates it from the sheet in the
  // alpha alone.
  cutOut( p, frontPath, 7 );
  p.setPen( pen( kAmberDark, 2.5 ) );
  p.setBrush( kAmber );
  p.drawPolygon( front );
}

void paintUnload( QPainter &p )
{
  chartSheet( p, QRectF( 6, 4, 42, 52 ) );
  QPainterPath disc;
  disc.addEllipse( QPointF( 46, 46 ), 17, 17 );
  // Clears radius 17 for a disc of 15, so a transparent ring 2 units wide parts the disc from the
  // sheet.
  cutOutArea( p, disc );
  p.setPen( Qt::NoPen );
  p.setBrush( kRed );
  p.drawEllipse( QPointF( 46, 46 ), 15, 15 );
  QPainterPath cross;
  cross.moveTo( 39, 39 );
  cross.lineTo( 53, 53 );
  cross.moveTo( 53, 39 );
  cross.lineTo( 39, 53 );
  // Has to follow the disc, which would otherwise paint over the cleared cross.
  cutOut( p, cross, 5 );
}

void paintPan( QPainter &p )
{
  p.setPen( pen( kNavy, 6 ) );
  p.drawLine( QPointF( 32, 12 ), QPointF( 32, 52 ) );
  p.drawLine( QPointF( 12, 32 ), QPointF( 52, 32 ) );
  // The heads reach from their tips at 2 and 62 to bases at 18 and 46, and so cover the ends of
  // the bars at 12 and 52.
  arrowHead( p, QPointF( 32, 2 ), -90, 16, kNavy );
  arrowHead( p, QPointF( 32, 62 ), 90, 16, kNavy );
  arrowHead( p, QPointF( 2, 32 ), 180, 16, kNavy );
  arrowHead( p, QPointF( 62, 32 ), 0, 16, kNavy );
  QPainterPath hub;
  hub.addEllipse( QPointF( 32, 32 ), 9, 9 );
  // Cuts the crossing of the bars out to radius 9; the dot of 6.5 then stands free inside a clear
  // ring 2.5 wide.
  cutOutArea( p, hub );
  p.setPen( Qt::NoPen );
  p.setBrush( kSea );
  p.drawEllipse( QPointF( 32, 32 ), 6.5, 6.5 );
}

void paintZoomIn( QPainter &p )
{
  magnifier( p );
  p.setPen( pen( kGreen, 6 ) );
  // Both bars are centred on the lens centre (26, 26) of magnifier(). With caps they extend 13
  // units from it, short of the rim, which begins at 15.5. Moving the lens means moving these
  // numbers and those of paintZoomOut().
  p.drawLine( QPointF( 16, 26 ), QPointF( 36, 26 ) );
  p.drawLine( QPointF( 26, 16 ), QPointF( 26, 36 ) );
}

void paintZoomOut( QPainter &p )
{
  magnifier( p );
  p.setPen( pen( kRed, 6 ) );
  p.drawLine( QPointF( 16, 26 ), QPointF( 36, 26 ) );
}

void paintZoomExtent( QPainter &p )
{
  // A chart frame with four arrows pointing to its corners.
  p.setPen( pen( kNavy, 2.5 ) );
  p.setBrush( kSeaLight );
  p.drawRect( QRectF( 20, 20, 24, 24 ) );
  waves( p, 23, 41, 29, 2, 7, kSea, 2 );
  // Each row holds the tip of an arrow and its direction in degrees, with y downwards: 225 points
  // up and left, towards (4, 4).
  const double corners[4][3] = { { 4, 4, 225 }, { 60, 4, 315 }, { 60, 60, 45 }, { 4, 60, 135 } };
  for ( const auto &c : corners )
  {
    const QPointF tip( c[0], c[1] );
    const double a = qDegreesToRadians( c[2] );
    p.setPen( pen( kSlate, 4.5 ) );
    // The shaft runs from 16 to 6 units behind the tip; the head, 11 long and drawn afterwards,
    // covers its front end.
    p.drawLine( tip - QPointF( qCos( a ) * 16, qSin( a ) * 16 ), tip - QPointF( qCos( a ) * 6, qSin( a ) * 6 ) );
    arrowHead( p, tip, c[2], 11, kSlate );
  }
}

void paintSettings( QPainter &p )
{
  QPainterPath gear;
  const int teeth = 8;
  for ( int i = 0; i < teeth * 2; ++i )
  {
    // Sixteen sectors of 22.5 degrees alternate between tooth (radius 29, even i) and gap (radius
    // 22, odd i). Sector 0 spans -11.25 to 11.25 degrees. A sector ends at the angle where the
    // next one starts, so the line between the two radii forms the flank of a tooth.
    const double a0 = ( i - 0.5 ) * M_PI / teeth;
    const double a1 = ( i + 0.5 ) * M_PI / teeth;
    const double r = i % 2 ? 22.0 : 29.0;
    const QPointF p0( 32 + r * qCos( a0 ), 32 + r * qSin( a0 ) );
    const QPointF p1( 32 + r * qCos( a1 ), 32 + r * qSin( a1 ) );
    if ( i == 0 )
      gear.moveTo( p0 );
    else
      gear.lineTo( p0 );
    gear.lineTo( p1 );
  }
  gear.closeSubpath();
  gear.addEllipse( QPointF( 32, 32 ), 9, 9 );
  // With this rule the circle inside the outline counts as outside, which leaves the hub as a
  // transparent hole.
  gear.setFillRule( Qt::OddEvenFill );
  p.setPen( pen( kNavy, 2.5 ) );
  p.setBrush( kSlate );
  p.drawPath( gear );
}

void paintPreference( QPainter &p )
{
  // Three sliders.
  const double knobs[3] = { 20, 44, 30 };
  for ( int i = 0; i < 3; ++i )
  {
    // The tracks lie at y 14, 32 and 50. A knob follows its own track, so its opaque fill hides
    // the line beneath it.
    const double y = 14 + i * 18;
    p.setPen( pen( kSlate, 5 ) );
    p.drawLine( QPointF( 6, y ), QPointF( 58, y ) );
    p.setPen( pen( kNavy, 2.5 ) );
    p.setBrush( i == 1 ? kAmber : kSea );
    p.drawEllipse( QPointF( knobs[i], y ), 7.5, 7.5 );
  }
}

void paintViewingGroups( QPainter &p )
{
  // Three chart layers stacked; the middle one switched off, drawn as an outline only.
  const QColor fills[3] = { kSlate, kSea, kAmber };
  for ( int i = 0; i < 3; ++i )
  {
    // Works from the bottom sheet at y 44 up to the one at y 18. Sheets are 24 high but only 13
    // apart, so each later one overlaps the one before.
    const double y = 44 - i * 13;
    const QPolygonF sheet( { QPointF( 32, y - 12 ), QPointF( 60, y ), QPointF( 32, y + 12 ), QPointF( 4, y ) } );
    p.setPen( pen( kNavy, 2.5 ) );
    p.setBrush( i == 1 ? QBrush( translucent( Qt::white, 160 ) ) : QBrush( fills[i] ) );
    p.drawPolygon( sheet );
  }
}

void paintInfo( QPainter &p )
{
  p.setPen( pen( kNavy, 3 ) );
  p.setBrush( kSea );
  p.drawEllipse( QPointF( 32, 32 ), 28, 28 );
  QPainterPath letter;
  letter.addEllipse( QPointF( 32, 17 ), 5, 5 );
  letter.addRoundedRect( QRectF( 27, 26, 10, 24 ), 3, 3 );
  letter.addRect( QRectF( 23, 46, 18, 5 ) );
  // The stem ends at y 50 and the foot starts at 46. Under the path's odd-even fill that overlap
  // would stay uncleared; simplified() merges the shapes into one outline.
  cutOutArea( p, letter.simplified() );
}

void paintNode( QPainter &p )
{
  const QPolygonF ring( { QPointF( 10, 50 ), QPointF( 16, 14 ), QPointF( 46, 8 ), QPointF( 56, 40 ), QPointF( 34, 56 ) } );
  p.setPen( pen( kSlate, 3 ) );
  p.setBrush( Qt::NoBrush );
  p.drawPolygon( ring );
  p.setPen( pen( Qt::black, 1.5 ) );
  p.setBrush( kMagenta );
  // The dots come after the outline so that they cover its corners. The ring does not repeat its
  // first point, as drawPolygon closes it, so no corner gets two dots.
  for ( const QPointF &pt : ring )
    p.drawEllipse( pt, 6.5, 6.5 );
}

void paintSelect( QPainter &p )
{
  // A dashed selection frame with a pointer aimed into it.
  QPen dashed( kNavy, 3, Qt::DashLine, Qt::FlatCap, Qt::MiterJoin );
  p.setPen( dashed );
  p.setBrush( QColor( 0x2a, 0x8f, 0xbd, 70 ) );
  p.drawRect( QRectF( 4, 4, 42, 36 ) );
  QPainterPath pointer;
  pointer.moveTo( 28, 24 );
  pointer.lineTo( 28, 60 );
  pointer.lineTo( 37, 51 );
  pointer.lineTo( 44, 63 );
  pointer.lineTo( 50, 60 );
  pointer.lineTo( 43, 48 );
  pointer.lineTo( 55, 47 );
  pointer.closeSubpath();
  // Leaves a clear margin of 2.25 units around the pointer's own 2.5 wide outline, so the pointer
  // stays apart from the frame when only alpha counts.
  cutOut( p, pointer, 7 );
  p.setPen( pen( Qt::black, 2.5 ) );
  p.setBrush( Qt::white );
  p.drawPath( pointer );
}

void paintClearHighlight( QPainter &p )
{
  p.setPen( pen( kAmberDark, 3 ) );
  p.setBrush( translucent( kYellow, 130 ) );
  p.drawEllipse( QPointF( 28, 28 ), 22, 22 );
  QPainterPath cross;
  cross.moveTo( 34, 34 );
  cross.lineTo( 58, 58 );
  cross.moveTo( 58, 34 );
  cross.lineTo( 34, 58 );
  // A cut 13 wide under a stroke 7 wide leaves 3 clear units along both sides of the red cross.
  cutOut( p, cross, 13 );
  p.strokePath( cross, pen( kRed, 7 ) );
}

void paintExpand( QPainter &p )
{
  p.setPen( pen( kSlate, 3 ) );
  p.drawLine( QPointF( 18, 30 ), QPointF( 18, 54 ) );
  p.drawLine( QPointF( 18, 40 ), QPointF( 34, 40 ) );
  p.drawLine( QPointF( 18, 54 ), QPointF( 34, 54 ) );
  p.setPen( pen( kNavy, 3 ) );
  p.setBrush( translucent( Qt::white ) );
  p.drawRect( QRectF( 6, 4, 24, 24 ) );
  p.drawLine( QPointF( 12, 16 ), QPointF( 24, 16 ) );
  p.drawLine( QPointF( 18, 10 ), QPointF( 18, 22 ) );
  p.setBrush( kSea );
  p.setPen( Qt::NoPen );
  // The bars are 10 high and start at 35 and 49, which centres them on the branches at y 40 and
  // 54.
  p.drawRoundedRect( QRectF( 36, 35, 24, 10 ), 3, 3 );
  p.drawRoundedRect( QRectF( 36, 49, 24, 10 ), 3, 3 );
}

// The box has the same rectangle as in paintExpand(), with a minus for the plus, so the two icons
// line up; a change to one box calls for the same change in the other.
void paintCollapse( QPainter &p )
{
  p.setPen( pen( kNavy, 3 ) );
  p.setBrush( translucent( Qt::white ) );
  p.drawRect( QRectF( 6, 4, 24, 24 ) );
  p.drawLine( QPointF( 12, 16 ), QPointF( 24, 16 ) );
  p.setBrush( kSea );
  p.setPen( Qt::NoPen );
  p.drawRoundedRect( QRectF( 36, 11, 24, 10 ), 3, 3 );
  p.setPen( pen( kSlate, 3 ) );
  for ( double y : { 38.0, 48.0, 58.0 } )
    p.drawLine( QPointF( 8, y ), QPointF( 56, y ) );
}

// Serves two pictures. main() wraps it in lambdas that fix the flag, because a Painting takes
// nothing but the painter.
void checkBox( QPainter &p, bool ticked )
{
  p.setPen( pen( kNavy, 4 ) );
  p.setBrush( translucent( Qt::white ) );
  p.drawRoundedRect( QRectF( 8, 8, 48, 48 ), 7, 7 );
  if ( ticked )
  {
    p.setPen( pen( kGreen, 8 ) );
    p.setBrush( Qt::NoBrush );
    p.drawPolyline( QPolygonF( { QPointF( 17, 33 ), QPointF( 28, 45 ), QPointF( 48, 19 ) } ) );
  }
}

void paintPoint( QPainter &p )
{
  p.setPen( pen( kNavy, 4 ) );
  p.setBrush( translucent( kSea, 120 ) );
  p.drawEllipse( QPointF( 32, 32 ), 16, 16 );
  p.setPen( Qt::NoPen );
  // The dot is opaque on a disc of alpha 120, so it still shows once the colours are dropped.
  p.setBrush( kNavy );
  p.drawEllipse( QPointF( 32, 32 ), 6, 6 );
}

void paintPolyline( QPainter &p )
{
  const QPolygonF line( { QPointF( 6, 52 ), QPointF( 22, 18 ), QPointF( 40, 44 ), QPointF( 58, 10 ) } );
  p.setPen( pen( kSea, 6 ) );
  p.setBrush( Qt::NoBrush );
  p.drawPolyline( line );
  p.setPen( Qt::NoPen );
  p.setBrush( kNavy );
  // Drawn after the line, so the dots cover its bends and ends.
  for ( const QPointF &pt : line )
    p.drawEllipse( pt, 5, 5 );
}

void paintPolygon( QPainter &p )
{
  p.setPen( pen( kNavy, 4 ) );
  p.setBrush( QColor( 0x2a, 0x8f, 0xbd, 150 ) );
  p.drawPolygon( QPolygonF( { QPointF( 8, 46 ), QPointF( 14, 12 ), QPointF( 40, 6 ), QPointF( 58, 28 ), QPointF( 44, 58 ) } ) );
}

//! A window with a side panel (\a left or right) shaded; the panel's contents follow.
void dockFrame( QPainter &p, bool left )
{
  p.setPen( pen( kNavy, 3 ) );
  p.setBrush( translucent( Qt::white ) );
  p.drawRoundedRect( QRectF( 4, 8, 56, 48 ), 4, 4 );
  p.setPen( Qt::NoPen );
  p.setBrush( translucent( kSea, 150 ) );
  // Both panels are 22 wide and lie 2 units inside the frame: 6 to 28 on the left, 36 to 58 on the
  // right. The divider below repeats 28 and 36, so these numbers change together.
  p.drawRect( left ? QRectF( 6, 10, 22, 44 ) : QRectF( 36, 10, 22, 44 ) );
  p.setPen( pen( kNavy, 3 ) );
  p.drawLine( QPointF( left ? 28 : 36, 8 ), QPointF( left ? 28 : 36, 56 ) );
}

//! The catalogue dock: the left panel holds a tree.
void paintCatalogDock( QPainter &p )
{
  // Comes first, as the shading would otherwise tint the tree. The lines that follow have to stay
  // between x 6 and 28.
  dockFrame( p, true );
  p.setPen( pen( kNavy, 2.5 ) );
  p.drawLine( QPointF( 10, 17 ), QPointF( 24, 17 ) );
  // The trunk ends at y 44, level with the last branch, so it does not stick out below.
  p.drawLine( QPointF( 12, 20 ), QPointF( 12, 44 ) );
  for ( double y : { 27.0, 35.0, 44.0 } )
    p.drawLine( QPointF( 12, y ), QPointF( 24, y ) );
}

//! The feature information dock: the right panel holds a table of names and values.
void paintFeatureInfoDock( QPainter &p )
{
  dockFrame( p, false );
  p.setPen( pen( kNavy, 2.5 ) );
  // Names run from x 40 to 45 and values from 49 to 55, inside the right panel of 36 to 58.
  for ( double y : { 18.0, 27.0, 36.0, 45.0 } )
  {
    p.drawLine( QPointF( 40, y ), QPointF( 45, y ) );
    p.drawLine( QPointF( 49, y ), QPointF( 55, y ) );
  }
}

//! The logo mark: a navy disc with a compass star over two waves.
void paintLogo( QPainter &p )
{
  p.setPen( Qt::NoPen );
  p.setBrush( kNavy );
  p.drawEllipse( QPointF( 32, 32 ), 31, 31 );
  p.setPen( pen( kSeaLight, 1.5 ) );
  p.setBrush( Qt::NoBrush );
  p.drawEllipse( QPointF( 32, 32 ), 27.5, 27.5 );

  // Four-pointed star, the north point longer; each point half light, half sea blue.
  const double lengths[4] = { 22, 13, 15, 13 };
  for ( int i = 0; i < 4; ++i )
  {
    // Goes clockwise on the screen from the top: i 0 points up with length 22, then right 13, down
    // 15 and left 13.
    const double a = qDegreesToRadians( -90.0 + 90.0 * i );
    const QPointF centre( 32, 30 );
    const QPointF tip = centre + QPointF( qCos( a ), qSin( a ) ) * lengths[i];
    // The two base corners lie 4.5 units to either side of the centre, across the axis of the
    // point. For i 0 the tip is (32, 8), left is (27.5, 30) and right is (36.5, 30); the axis
    // splits the point into a white and a coloured triangle.
    const QPointF left = centre + QPointF( qCos( a - M_PI / 2 ), qSin( a - M_PI / 2 ) ) * 4.5;
    const QPointF right = centre + QPointF( qCos( a + M_PI / 2 ), qSin( a + M_PI / 2 ) ) * 4.5;
    p.setPen( Qt::NoPen );
    p.setBrush( Qt::white );
    p.drawPolygon( QPolygonF( { centre, left, tip } ) );
    p.setBrush( i == 0 ? kAmber : kSea );
    p.drawPolygon( QPolygonF( { centre, tip, right } ) );
  }
  waves( p, 15, 49, 47, 2, 6, kSea.lighter( 130 ), 2.6 );
}

bool paintPng( const QString &file, int width, int height, const Painting &painting )
{
  QImage image( width, height, QImage::Format_ARGB32_Premultiplied );
  // A new QImage holds undefined pixels, so it has to be cleared before anything is drawn.
  image.fill( Qt::transparent );
  QPainter p( &image );
  p.setRenderHint( QPainter::Antialiasing );
  // Maps the 64-unit grid to the picture, pen widths included: at 32 pixels a pen of 6 becomes 3
  // pixels wide, at 240 pixels it becomes 22.5.
  p.scale( width / 64.0, height / 64.0 );
  painting( p );
  // Finishes the drawing before the image is saved, as the painter itself lives until the function
  // returns.
  p.end();
  return image.save( file, "PNG" );
}
} // namespace

int main( int argc, char **argv )
{
  // Filling and stroking paths in a QImage works without a QGuiApplication. Drawing text would
  // need one for its fonts.
  QCoreApplication app( argc, argv );
  // Exit codes: 2 for wrong arguments, 1 when the folder, a picture or the bundle cannot be
  // written, 0 on success.
  if ( argc != 2 )
  {
    std::fprintf( stderr, "usage: vesk-icon-painter OUTDIR\n" );
    return 2;
  }
  const QDir out( QString::fromLocal8Bit( argv[1] ) );
  // Creates the folder along with missing parents, and also succeeds when it already exists.
  if ( !out.mkpath( QStringLiteral( "." ) ) )
    return 1;

  struct Picture
  {
    const char *name;
    // Edge length in pixels. It is not read from the name, so a size given there has to be kept in
    // step by hand.
    int size;
    Painting painting;
  };
  // Drives both the painting and the bundle, so an entry added here needs no second listing. A
  // name is also the resource path, such as ":/Pan32x32.png", and renaming it breaks code that
  // loads that path.
  const QList<Picture> pictures = {
    { "Load64x64.png", 64, paintLoad },
    { "Unload64x64.png", 64, paintUnload },
    { "Pan32x32.png", 32, paintPan },
    { "ZoomIn32x32.png", 32, paintZoomIn },
    { "ZoomOut32x32.png", 32, paintZoomOut },
    { "ZoomExtent32x32.png", 32, paintZoomExtent },
    { "Settings_64x64.png", 64, paintSettings },
    { "Prefrence_64x64.png", 64, paintPreference },
    { "ViewingGroups_64x64.png", 64, paintViewingGroups },
    { "Info64x64.png", 64, paintInfo },
    { "Node_64x64.png", 64, paintNode },
    { "Select_64x64.png", 64, paintSelect },
    { "ClearHighlight_64x64.png", 64, paintClearHighlight },
    { "Expand_64x64.png", 64, paintExpand },
    { "Collapse_64x64.png", 64, paintCollapse },
    { "SelectAll_64x64.png", 64, []( QPainter &p ) { checkBox( p, true ); } },
    { "SelectNone_64x64.png", 64, []( QPainter &p ) { checkBox( p, false ); } },
    { "Point64x64.png", 64, paintPoint },
    { "Polyline64x64.png", 64, paintPolyline },
    { "Polygon64x64.png", 64, paintPolygon },
    { "CatalogDock_64x64.png", 64, paintCatalogDock },
    { "FeatureInfoDock_64x64.png", 64, paintFeatureInfoDock },
    { "VeskS101ViewerLogo64x64.png", 64, paintLogo },
    { "VeskS101ViewerLogo128x128.png", 128, paintLogo },
    { "VeskLogo.png", 240, paintLogo },
  };

  QString qrc;
  QTextStream list( &qrc );
  list << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
  for ( const Picture &picture : pictures )
  {
    const QString name = QString::fromLatin1( picture.name );
    // A failure ends the run before the bundle is written; the pictures painted so far stay in the
    // folder.
    if ( !paintPng( out.filePath( name ), picture.size, picture.size, picture.painting ) )
    {
      std::fprintf( stderr, "cannot write %s\n", qPrintable( out.filePath( name ) ) );
      return 1;
    }
    // The name goes into the XML unescaped, so it must not contain "&" or "<". It is relative to
    // the bundle, which therefore lies beside the pictures.
    list << "  <file>" << name << "</file>\n";
  }
  list << "</qresource>\n</RCC>\n";
  // Pushes any buffered text into qrc, which is read directly below.
  list.flush();

  QFile file( out.filePath( QStringLiteral( "vesk_icons.qrc" ) ) );
  // The write is tried only after a successful open, and a negative count means that it failed.
  if ( !file.open( QIODevice::WriteOnly | QIODevice::Truncate ) || file.write( qrc.toUtf8() ) < 0 )
    return 1;
  return 0;
}
