#include "renderer/SoundingSymbolLayer.h"

#include <QPainter>

#include <qgsrendercontext.h>
#include <qgssymbol.h>
#include <qgstextrenderer.h>

namespace
{
// Outlines kept for the layer and its copies at most: far more than the distinct figures of the charts open.
constexpr int kMaxSharedFigures = 50000;
} // namespace

SoundingSymbolLayer::SoundingSymbolLayer( const QgsTextFormat &format )
  : mFormat( format )
  , mShared( std::make_shared<SharedStyles>() )
{
}

QString SoundingSymbolLayer::layerType() const
{
  return QStringLiteral( "VeskSounding" );
}

void SoundingSymbolLayer::startRender( QgsSymbolRenderContext &context )
{
  const QgsFields fields = context.fields();
  mText = fields.indexOf( QStringLiteral( "TEXT" ) );
  mSize = fields.indexOf( QStringLiteral( "FONT_SIZE" ) );
  mColor = fields.indexOf( QStringLiteral( "FONT_COLOR" ) );
  mUnderline = fields.indexOf( QStringLiteral( "LBL_UNDERLINE" ) );
  mHalign = fields.indexOf( QStringLiteral( "LBL_HALIGN" ) );
  mValign = fields.indexOf( QStringLiteral( "LBL_VALIGN" ) );
  mStyles.clear();
}

void SoundingSymbolLayer::stopRender( QgsSymbolRenderContext & )
{
  mStyles.clear();
}

SoundingSymbolLayer::Style &SoundingSymbolLayer::styleFor( double size, const QString &color, bool underline,
                                                           QgsRenderContext &context )
{
  const double pixelsPerMm = context.scaleFactor();
  for ( const std::unique_ptr<Style> &known : mStyles )
  {
    if ( known->size == size && known->underline == underline && known->color == color && known->pixelsPerMm == pixelsPerMm )
      return *known;
  }

  Style wanted;
  wanted.pixelsPerMm = pixelsPerMm;
  wanted.size = size;
  wanted.color = color;
  wanted.underline = underline;
  {
    const QMutexLocker locker( &mShared->lock );
    // The copy's own, without the shared figures: it asks for each of those once (figureFor).
    auto own = std::make_unique<Style>( sharedStyle( wanted, context ) );
    own->figures.clear();
    mStyles.push_back( std::move( own ) );
  }
  return *mStyles.back();
}

SoundingSymbolLayer::Style &SoundingSymbolLayer::sharedStyle( const Style &wanted, QgsRenderContext &context )
{
  for ( const std::unique_ptr<Style> &known : mShared->styles )
  {
    if ( known->size == wanted.size && known->underline == wanted.underline && known->color == wanted.color &&
         known->pixelsPerMm == wanted.pixelsPerMm )
      return *known;
  }

  auto style = std::make_unique<Style>( wanted );
  style->format = mFormat;
  style->format.setSize( wanted.size );
  const QColor parsed( wanted.color );
  if ( parsed.isValid() )
    style->format.setColor( parsed );
  QFont font = style->format.font();
  font.setUnderline( wanted.underline );
  style->format.setFont( font );
  // Where labels sat: their box measured with the font at its pixel size, their baseline a
  // descent of the finer metrics they are drawn with above the box's bottom.
  const QFontMetricsF box = QgsTextRenderer::fontMetrics( context, style->format );
  const double scale = QgsTextRenderer::FONT_WORKAROUND_SCALE;
  style->height = box.height();
  style->descent = box.descent();
  style->capHeight = box.boundingRect( QLatin1Char( 'H' ) ).height();
  style->drawnDescent = QgsTextRenderer::fontMetrics( context, style->format, scale ).descent() / scale;
  style->outlineFont = style->format.scaledFont( context );
  mShared->styles.push_back( std::move( style ) );
  return *mShared->styles.back();
}

SoundingSymbolLayer::Figure SoundingSymbolLayer::figureFor( Style &style, const QString &text, QgsRenderContext &context )
{
  const QMutexLocker locker( &mShared->lock );
  Style &shared = sharedStyle( style, context );
  const auto known = shared.figures.constFind( text );
  if ( known != shared.figures.constEnd() )
  {
    // A path of the copy's own: a path keeps what the painter derives from it, and a copy that
    // shares its data with another thread's would share that too.
    Figure own = known.value();
    if ( own.outline.elementCount() > 0 )
    {
      const QPainterPath::Element first = own.outline.elementAt( 0 );
      own.outline.setElementPositionAt( 0, first.x, first.y );
    }
    return own;
  }

  Figure made;
  made.width = QgsTextRenderer::textWidth( context, shared.format, QStringList { text } );
  made.outline.setFillRule( Qt::WindingFill );
  made.outline.addText( 0.0, 0.0, shared.outlineFont, text );
  if ( mShared->figures < kMaxSharedFigures )
  {
    shared.figures.insert( text, made );
    ++mShared->figures;
  }
  return made;
}

bool SoundingSymbolLayer::place( QPointF point, QgsSymbolRenderContext &context, Placed &placed )
{
  const QgsFeature *feature = context.feature();
  if ( !feature || mText < 0 )
    return false;
  const QgsAttributes attributes = feature->attributes();
  const auto attribute = [&attributes]( int index ) { return index >= 0 && index < attributes.size() ? attributes.at( index ) : QVariant(); };
  placed.text = attribute( mText ).toString();
  if ( placed.text.isEmpty() )
    return false;

  QgsRenderContext &render = context.renderContext();
  const QVariant size = attribute( mSize );
  placed.style = &styleFor( size.isNull() ? mFormat.size() : size.toDouble(), attribute( mColor ).toString(),
                            attribute( mUnderline ).toInt() != 0, render );
  const Style &style = *placed.style;
  auto figure = placed.style->figures.find( placed.text );
  if ( figure == placed.style->figures.end() )
    figure = placed.style->figures.insert( placed.text, figureFor( *placed.style, placed.text, render ) );
  placed.figure = &figure.value();
  placed.width = placed.figure->width;

  // The bottom of the text box, y running down: centred on the point, or where the alignment puts it.
  placed.left = point.x() - placed.width / 2.0;
  double bottom = point.y() + style.height / 2.0;
  if ( mHalign >= 0 )
  {
    const QString halign = attribute( mHalign ).toString();
    placed.left = halign == QLatin1String( "Right" ) ? point.x() - placed.width
                                                     : ( halign == QLatin1String( "Center" ) ? point.x() - placed.width / 2.0 : point.x() );
  }
  if ( mValign >= 0 )
  {
    const QString valign = attribute( mValign ).toString();
    if ( valign == QLatin1String( "Top" ) )
      bottom = point.y() + style.height;
    else if ( valign == QLatin1String( "Half" ) )
      bottom = point.y() + ( style.capHeight + 1.0 + 2.0 * style.descent ) / 2.0; // the middle of a capital on the point
    else if ( valign == QLatin1String( "Base" ) )
      bottom = point.y() + style.descent;
    else
      bottom = point.y();
  }
  // Text drawn at a point sits half a pixel higher than the same text drawn as a label.
  placed.baseline = bottom - style.drawnDescent + 0.5;
  placed.bottom = bottom;
  return true;
}

void SoundingSymbolLayer::renderPoint( QPointF point, QgsSymbolRenderContext &context )
{
  Placed placed;
  if ( !place( point, context, placed ) )
    return;
  QgsRenderContext &render = context.renderContext();
  QPainter *painter = render.painter();
  if ( painter && render.textRenderFormat() == Qgis::TextRenderFormat::AlwaysOutlines )
  {
    // The text renderer's own drawing of a plain text as outlines, without the picture it records
    // the outline into and plays back for every text.
    const QgsScopedQPainterState state( painter );
    painter->setRenderHint( QPainter::Antialiasing, render.flags() & Qgis::RenderContextFlag::Antialiasing );
    painter->translate( placed.left, placed.baseline );
    painter->setPen( Qt::NoPen );
    QColor color = placed.style->format.color();
    color.setAlphaF( placed.style->format.opacity() );
    painter->setBrush( color );
    painter->drawPath( placed.figure->outline );
    return;
  }
  QgsTextRenderer::drawText( QPointF( placed.left, placed.baseline ), 0.0, QgsTextRenderer::AlignLeft, QStringList { placed.text },
                             context.renderContext(), placed.style->format );
}

QRectF SoundingSymbolLayer::bounds( QPointF point, QgsSymbolRenderContext &context )
{
  Placed placed;
  if ( !place( point, context, placed ) )
    return QRectF();
  return QRectF( placed.left, placed.bottom - placed.style->height, placed.width, placed.style->height );
}

QgsSymbolLayer *SoundingSymbolLayer::clone() const
{
  auto *layer = new SoundingSymbolLayer( mFormat );
  layer->mShared = mShared;
  copyDataDefinedProperties( layer );
  copyPaintEffect( layer );
  return layer;
}

QVariantMap SoundingSymbolLayer::properties() const
{
  return QVariantMap();
}

QSet<QString> SoundingSymbolLayer::usedAttributes( const QgsRenderContext &context ) const
{
  QSet<QString> attributes = QgsMarkerSymbolLayer::usedAttributes( context );
  for ( const char *name : { "TEXT", "FONT_SIZE", "FONT_COLOR", "LBL_UNDERLINE", "LBL_HALIGN", "LBL_VALIGN" } )
    attributes.insert( QString::fromLatin1( name ) );
  return attributes;
}
