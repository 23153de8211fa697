/*
 * Draws chart features with styles picked by looking up attribute values, instead of testing one
 * rule per style. addStyle(), addKey() and assign() fill a table, in that order, as assign()
 * refers to styles and keys by index. matches() turns a feature into style indices, and drawing,
 * labels and symbol queries start from those. Clones share the table and a pool of spare symbols,
 * but each draws with its own working copies, so redraws can run side by side. save() and create()
 * carry the table through XML.
 */
#include "renderer/ChartStyleRenderer.h"

#include <QDomDocument>
#include <QDomElement>

#include <qgsapplication.h>
#include <qgsrendererregistry.h>
#include <qgssymbol.h>
#include <qgssymbollayerutils.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace S101Renderer
{
namespace
{
// Joins the values of a key with several fields into one text, so that "ab", "c" and "a", "bc"
// stay different.
const QChar kValueSeparator( 0x1f );
// The symbol name that marks the fallback in the saved XML. The other styles are named by their
// index, so the names cannot clash.
const QString kFallbackName = QStringLiteral( "fallback" );

// Decides whether assign() files a value by number. A double is not counted here; matches() tests
// for it separately.
bool isInteger( const QVariant &value )
{
  switch ( value.type() )
  {
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
      return true;
    default:
      return false;
  }
}

//! The style indices of \a list, kept ascending and once each.
void insertSorted( QVector<int> &list, int style )
{
  // With 1 and 4 in the list, 3 goes between them and a second 4 changes nothing. Ascending order
  // is drawing order, and matches() relies on it when there is a single key.
  const auto at = std::lower_bound( list.begin(), list.end(), style );
  if ( at == list.end() || *at != style )
    list.insert( at, style );
}

QString joinedIndices( const QVector<int> &indices )
{
  QStringList texts;
  for ( const int index : indices )
    texts << QString::number( index );
  return texts.join( QLatin1Char( ',' ) );
}

QVector<int> splitIndices( const QString &text )
{
  QVector<int> indices;
  // Empty parts are skipped, so an empty text gives no indices rather than a 0.
  for ( const QString &part : text.split( QLatin1Char( ',' ), Qt::SkipEmptyParts ) )
    indices << part.toInt();
  return indices;
}
} // namespace

const QString ChartStyleRenderer::Type = QStringLiteral( "chartStyles" );

ChartStyleRenderer::ChartStyleRenderer()
  : QgsFeatureRenderer( Type )
  , mTable( std::make_shared<Table>() )
  , mSpares( std::make_shared<SpareSymbols>() )
{
  registerType();
}

ChartStyleRenderer::~ChartStyleRenderer()
{
  // A few copies per style at most: as many as redraws of the layer run at once.
  constexpr std::size_t kSparesPerStyle = 4;
  // The pool is shared with clones that may be taking spares on other threads at this moment.
  const std::lock_guard<std::mutex> lock( mSpares->mutex );
  for ( std::size_t slot = 0; slot < mWorking.size(); ++slot )
  {
    // A symbol that is still started holds the state of its redraw, so it is destroyed with this
    // renderer instead of being passed on.
    if ( !mWorking[slot] || mStarted[slot] )
      continue;
    if ( mSpares->byStyle.size() <= slot )
      mSpares->byStyle.resize( mWorking.size() );
    if ( mSpares->byStyle[slot].size() < kSparesPerStyle )
      mSpares->byStyle[slot].push_back( std::move( mWorking[slot] ) );
  }
}

// Gives the table for changing. One that is shared with a clone is copied first, so a clone that
// is drawing keeps the table it began with. The spares are replaced too, because they are filed by
// style index and may not fit the changed table. Changes to the table have to go through here.
ChartStyleRenderer::Table &ChartStyleRenderer::ownTable()
{
  if ( mTable.use_count() > 1 )
    mTable = std::make_shared<Table>( *mTable );
  mSpares = std::make_shared<SpareSymbols>();
  return *mTable;
}

// Takes ownership of \a symbol; a style with a null symbol still matches but draws nothing. The
// returned index is the one assign() expects, and styles with lower indices are drawn first.
int ChartStyleRenderer::addStyle( QgsSymbol *symbol, const QString &label, const ScaleBand &band, bool invisible )
{
  Table &table = ownTable();
  table.styles.push_back( Style { std::shared_ptr<const QgsSymbol>( symbol ), label, band, invisible } );
  return static_cast<int>( table.styles.size() ) - 1;
}

// The fallback stands outside the style list and is addressed by the index just past its end. It
// is marked invisible, so it is drawn only for selected features, though labelsFor() still reports
// it. A null symbol switches it off.
void ChartStyleRenderer::setFallbackStyle( QgsSymbol *symbol, const QString &label )
{
  Table &table = ownTable();
  table.fallback = Style { std::shared_ptr<const QgsSymbol>( symbol ), label, ScaleBand(), true };
  table.hasFallback = symbol != nullptr;
}

// A key is one field, or a combination of fields, whose values choose styles. \a nullValues gives
// the value to read in place of a null, field by field. A short list is padded with invalid
// values, with which a null makes the key not apply.
int ChartStyleRenderer::addKey( const QStringList &fields, const QVariantList &nullValues )
{
  Table &table = ownTable();
  Key key;
  key.fields = fields;
  key.nullValues = nullValues;
  while ( key.nullValues.size() < fields.size() )
    key.nullValues << QVariant();
  table.keys.push_back( key );
  return static_cast<int>( table.keys.size() ) - 1;
}

// Repeated calls with the same values collect several styles for them. An index out of range or a
// wrong number of values is ignored silently.
void ChartStyleRenderer::assign( int key, const QVariantList &values, int style )
{
  Table &table = ownTable();
  if ( key < 0 || key >= static_cast<int>( table.keys.size() ) || style < 0 || style >= static_cast<int>( table.styles.size() ) )
    return;
  Key &target = table.keys[static_cast<std::size_t>( key )];
  if ( values.size() != target.fields.size() )
    return;
  // Only a single integer is filed by number. In a combination it becomes text: ("A", 3) is stored
  // as "A", the separator and "3", and matches() has to build its text the same way.
  if ( values.size() == 1 && isInteger( values.first() ) )
  {
    insertSorted( target.byNumber[values.first().toLongLong()], style );
    return;
  }
  QStringList texts;
  for ( const QVariant &value : values )
    texts << value.toString();
  insertSorted( target.byText[texts.join( kValueSeparator )], style );
}

// The pointers lead into the table and hold only until it is changed.
QList<const ChartStyleRenderer::Style *> ChartStyleRenderer::styles() const
{
  QList<const Style *> list;
  for ( const Style &style : mTable->styles )
    list << &style;
  if ( mTable->hasFallback )
    list << &mTable->fallback;
  return list;
}

// When several styles share a label the one added first is returned; the fallback is tried last.
const ChartStyleRenderer::Style *ChartStyleRenderer::style( const QString &label ) const
{
  for ( const Style *style : styles() )
  {
    if ( style->label == label )
      return style;
  }
  return nullptr;
}

// With 10 styles, indices 0 to 9 give those and 10 gives the fallback. The index must not be
// negative.
const ChartStyleRenderer::Style &ChartStyleRenderer::styleAt( int index ) const
{
  return index < static_cast<int>( mTable->styles.size() ) ? mTable->styles[static_cast<std::size_t>( index )] : mTable->fallback;
}

QStringList ChartStyleRenderer::keyFields() const
{
  QStringList fields;
  for ( const Key &key : mTable->keys )
    fields << key.fields;
  return fields;
}

// Collects in \a found the indices of the styles for \a feature, in drawing order. \a active tells
// for each style whether the scale is in its band; null lets all of them through. \a fieldIndices
// holds the attribute positions of the keys' fields in one flat row, key after key; null has them
// looked up by name for this one feature.
void ChartStyleRenderer::matches( const QgsFeature &feature, const std::vector<bool> *active, const std::vector<int> *fieldIndices,
                                  Matches &found ) const
{
  found.clear();
  std::vector<int> ownIndices;
  if ( !fieldIndices )
  {
    // Outside a redraw: the fields as the feature has them.
    const QgsFields fields = feature.fields();
    for ( const Key &key : mTable->keys )
    {
      for ( const QString &field : key.fields )
        ownIndices.push_back( fields.lookupField( field ) );
    }
    fieldIndices = &ownIndices;
  }
  const QgsAttributes attributes = feature.attributes();
  const auto valueOf = [&]( const Key &key, int field, std::size_t flat, bool &missing ) -> QVariant {
    const int index = ( *fieldIndices )[flat];
    // A field that was not found has index -1 and reads as a null.
    const QVariant value = index >= 0 && index < attributes.size() ? attributes.at( index ) : QVariant();
    if ( !value.isNull() )
      return value;
    const QVariant &substitute = key.nullValues.at( field );
    missing = !substitute.isValid();
    return substitute;
  };

  // Taken by a style, in its band or not: a feature out of its styles' bands is not drawn at all
  // (nor labelled), as QGIS's rules leave it; only what no style takes falls to the fallback.
  bool taken = false;
  std::size_t flat = 0;
  for ( const Key &key : mTable->keys )
  {
    // With a key of one field followed by a key of two, the first reads position 0 and the second
    // starts at 1. The position advances before any "continue", so a skipped key does not shift
    // the later ones.
    const std::size_t first = flat;
    flat += static_cast<std::size_t>( key.fields.size() );
    bool missing = false;
    const QVector<int> *styles = nullptr;
    if ( key.fields.size() == 1 )
    {
      const QVariant value = valueOf( key, 0, first, missing );
      if ( missing )
        continue;
      if ( isInteger( value ) || value.type() == QVariant::Double )
      {
        const double number = value.toDouble();
        // 5.0 finds the entry for 5; 5.5 is left to the text lookup.
        const auto it = number == std::floor( number ) ? key.byNumber.constFind( static_cast<qint64>( number ) ) : key.byNumber.constEnd();
        if ( it != key.byNumber.constEnd() )
          styles = &it.value();
      }
      // An integer 5 also finds styles assigned under the string "5". The conversion to text is
      // saved when the key has no texts.
      if ( !styles && !key.byText.isEmpty() )
      {
        const auto it = key.byText.constFind( value.toString() );
        if ( it != key.byText.constEnd() )
          styles = &it.value();
      }
    }
    else
    {
      QString text;
      // Stops at the first null without a substitute, as an incomplete combination cannot match.
      for ( int field = 0; field < key.fields.size() && !missing; ++field )
      {
        if ( field > 0 )
          text += kValueSeparator;
        text += valueOf( key, field, first + static_cast<std::size_t>( field ), missing ).toString();
      }
      if ( missing )
        continue;
      const auto it = key.byText.constFind( text );
      if ( it != key.byText.constEnd() )
        styles = &it.value();
    }
    if ( !styles )
      continue;
    // An empty list, which create() leaves when it drops every index of a value, does not count as
    // taken.
    taken = taken || !styles->isEmpty();
    for ( const int style : *styles )
    {
      if ( !active || ( *active )[static_cast<std::size_t>( style )] )
        found.append( style );
    }
  }
  // The list of one key is already ascending and without repeats. Two keys giving 2, 5 and 2 are
  // merged to 2, 5; otherwise style 2 would be drawn twice.
  if ( mTable->keys.size() > 1 && found.size() > 1 )
  {
    std::sort( found.begin(), found.end() );
    found.resize( static_cast<int>( std::unique( found.begin(), found.end() ) - found.begin() ) );
  }
  if ( !taken && mTable->hasFallback )
    found.append( static_cast<int>( mTable->styles.size() ) );
}

// Needs no redraw in progress: the bands are tested here against \a mapScale, and 0 lets every
// style through. Labels of invisible styles are included.
QStringList ChartStyleRenderer::labelsFor( const QgsFeature &feature, double mapScale ) const
{
  std::vector<bool> active;
  for ( const Style &style : mTable->styles )
    active.push_back( mapScale == 0.0 || style.band.contains( mapScale ) );
  Matches found;
  matches( feature, &active, nullptr, found );
  QStringList labels;
  for ( const int index : found )
    labels << styleAt( index ).label;
  return labels;
}

// Gives this renderer's own copy of a style's symbol, since starting and drawing change a symbol
// while the prototype is shared between clones. The copy is obtained on first use, so styles that
// no feature needs cost nothing. The renderer keeps ownership; the result is null for a style
// without a symbol.
QgsSymbol *ChartStyleRenderer::workingSymbol( int index, QgsRenderContext &context ) const
{
  const std::size_t slot = static_cast<std::size_t>( index );
  if ( mWorking.size() <= slot )
  {
    // One slot more than there are styles, for the fallback.
    mWorking.resize( mTable->styles.size() + 1 );
    mStarted.resize( mWorking.size(), false );
  }
  std::unique_ptr<QgsSymbol> &symbol = mWorking[slot];
  if ( !symbol )
  {
    const QgsSymbol *prototype = styleAt( index ).symbol.get();
    if ( !prototype )
      return nullptr;
    {
      // The lock covers only the move out of the pool; cloning and starting run outside it, so
      // redraws hardly wait for each other.
      const std::lock_guard<std::mutex> lock( mSpares->mutex );
      if ( slot < mSpares->byStyle.size() && !mSpares->byStyle[slot].empty() )
      {
        symbol = std::move( mSpares->byStyle[slot].back() );
        mSpares->byStyle[slot].pop_back();
      }
    }
    if ( !symbol )
      symbol.reset( prototype->clone() );
  }
  // Within a redraw a symbol is started once, by the first feature that uses it. Outside one it is
  // handed out unstarted.
  if ( mRendering && !mStarted[slot] )
  {
    symbol->startRender( context, mFields );
    mStarted[slot] = true;
  }
  return symbol.get();
}

// Works out once per redraw what matches() would otherwise repeat for every feature: which bands
// hold the scale and where the key fields are.
void ChartStyleRenderer::startRender( QgsRenderContext &context, const QgsFields &fields )
{
  QgsFeatureRenderer::startRender( context, fields );
  // QGIS draws every rule at a scale of 0 (a render without a map scale); so does this renderer.
  const double scale = context.rendererScale();
  mActive.clear();
  for ( const Style &style : mTable->styles )
    mActive.push_back( qgsDoubleNear( scale, 0.0 ) || style.band.contains( scale ) );
  // Key by key and field by field, the order in which matches() counts its positions.
  mFieldIndices.clear();
  for ( const Key &key : mTable->keys )
  {
    for ( const QString &field : key.fields )
      mFieldIndices.push_back( fields.lookupField( field ) );
  }
  // Kept for workingSymbol(), which starts symbols later, while features are being drawn.
  mFields = fields;
  mRendering = true;
}

// Stops just the symbols that were started. They stay in mWorking for another redraw, and with
// their flags cleared the destructor can pass them on as spares.
void ChartStyleRenderer::stopRender( QgsRenderContext &context )
{
  for ( std::size_t slot = 0; slot < mStarted.size(); ++slot )
  {
    if ( mStarted[slot] && mWorking[slot] )
      mWorking[slot]->stopRender( context );
    mStarted[slot] = false;
  }
  mRendering = false;
  QgsFeatureRenderer::stopRender( context );
}

// Draws the feature once for each matching style, lowest index first. The result says that a style
// matched, not that something was painted: an invisible style on an unselected feature also gives
// true.
bool ChartStyleRenderer::renderFeature( const QgsFeature &feature, QgsRenderContext &context, int layer, bool selected,
                                        bool drawVertexMarker )
{
  Matches found;
  matches( feature, mRendering ? &mActive : nullptr, mRendering ? &mFieldIndices : nullptr, found );
  for ( const int index : found )
  {
    if ( styleAt( index ).invisible && !selected )
      continue;
    if ( QgsSymbol *symbol = workingSymbol( index, context ) )
      renderFeatureWithSymbol( feature, symbol, context, layer, selected, drawVertexMarker );
  }
  return !found.isEmpty();
}

// Unlike renderFeature(), this includes the symbols of invisible styles. The symbols still belong
// to the renderer, so the caller must not delete them.
QgsSymbolList ChartStyleRenderer::symbolsForFeature( const QgsFeature &feature, QgsRenderContext &context ) const
{
  Matches found;
  matches( feature, mRendering ? &mActive : nullptr, mRendering ? &mFieldIndices : nullptr, found );
  QgsSymbolList list;
  for ( const int index : qAsConst( found ) )
  {
    if ( QgsSymbol *symbol = workingSymbol( index, context ) )
      list << symbol;
  }
  return list;
}

// Gives the working copies as well, which keeps the shared prototypes out of the caller's hands.
QgsSymbolList ChartStyleRenderer::originalSymbolsForFeature( const QgsFeature &feature, QgsRenderContext &context ) const
{
  return symbolsForFeature( feature, context );
}

// With several matches this is the symbol drawn first, the one at the bottom.
QgsSymbol *ChartStyleRenderer::symbolForFeature( const QgsFeature &feature, QgsRenderContext &context ) const
{
  const QgsSymbolList list = symbolsForFeature( feature, context );
  return list.isEmpty() ? nullptr : list.first();
}

// Uses the same test as the result of renderFeature(), so a feature with only invisible styles
// counts as rendered.
bool ChartStyleRenderer::willRenderFeature( const QgsFeature &feature, QgsRenderContext & ) const
{
  Matches found;
  matches( feature, mRendering ? &mActive : nullptr, mRendering ? &mFieldIndices : nullptr, found );
  return !found.isEmpty();
}

// QGIS may leave out of its request the fields that are not named here, and matches() would then
// read them as null. The symbols add the fields their own expressions use.
QSet<QString> ChartStyleRenderer::usedAttributes( const QgsRenderContext &context ) const
{
  QSet<QString> used;
  for ( const QString &field : keyFields() )
    used.insert( field );
  for ( const Style *style : styles() )
  {
    if ( style->symbol )
      used.unite( style->symbol->usedAttributes( context ) );
  }
  return used;
}

// One feature can match several styles, and the scale bands make the outcome depend on the map
// scale.
QgsFeatureRenderer::Capabilities ChartStyleRenderer::capabilities()
{
  return MoreSymbolsPerFeature | ScaleDependent;
}

QgsSymbolList ChartStyleRenderer::symbols( QgsRenderContext & ) const
{
  // The shared originals, for reading only: drawing goes through each clone's own copies.
  QgsSymbolList list;
  for ( const Style *style : styles() )
  {
    if ( style->symbol )
      list << const_cast<QgsSymbol *>( style->symbol.get() );
  }
  return list;
}

// Shares the table and the pool instead of copying styles, so the cost does not grow with their
// number. Working symbols and the state of a redraw are not carried over.
QgsFeatureRenderer *ChartStyleRenderer::clone() const
{
  auto *copy = new ChartStyleRenderer();
  copy->mTable = mTable;
  copy->mSpares = mSpares;
  copyRendererData( copy );
  return copy;
}

QString ChartStyleRenderer::dump() const
{
  QStringList lines;
  for ( const Style *style : styles() )
    lines << style->label;
  return QStringLiteral( "CHART STYLES on %1:\n%2" ).arg( keyFields().join( QLatin1Char( ',' ) ), lines.join( QLatin1Char( '\n' ) ) );
}

// Writes styles, keys and symbols as separate lists tied together by name and index: a style names
// its symbol, and a key value lists its styles, for example as "1,4".
QDomElement ChartStyleRenderer::save( QDomDocument &doc, const QgsReadWriteContext &context )
{
  QDomElement element = doc.createElement( RENDERER_TAG_NAME );
  element.setAttribute( QStringLiteral( "type" ), Type );
  saveRendererData( doc, element, context );

  QgsSymbolMap symbols;
  QDomElement styleList = doc.createElement( QStringLiteral( "styles" ) );
  const auto saveStyle = [&]( const Style &style, const QString &name ) {
    QDomElement item = doc.createElement( QStringLiteral( "style" ) );
    item.setAttribute( QStringLiteral( "symbol" ), name );
    item.setAttribute( QStringLiteral( "label" ), style.label );
    item.setAttribute( QStringLiteral( "scaleMinimum" ), style.band.scaleMinimum );
    item.setAttribute( QStringLiteral( "scaleMaximum" ), style.band.scaleMaximum );
    item.setAttribute( QStringLiteral( "invisible" ), style.invisible ? 1 : 0 );
    styleList.appendChild( item );
    // A style without a symbol still gets its element, so the indices of the styles after it stay
    // right.
    if ( style.symbol )
      symbols.insert( name, const_cast<QgsSymbol *>( style.symbol.get() ) );
  };
  for ( std::size_t i = 0; i < mTable->styles.size(); ++i )
    saveStyle( mTable->styles[i], QString::number( i ) );
  if ( mTable->hasFallback )
    saveStyle( mTable->fallback, kFallbackName );
  element.appendChild( styleList );

  QDomElement keyList = doc.createElement( QStringLiteral( "keys" ) );
  for ( const Key &key : mTable->keys )
  {
    QDomElement item = doc.createElement( QStringLiteral( "key" ) );
    for ( int i = 0; i < key.fields.size(); ++i )
    {
      QDomElement field = doc.createElement( QStringLiteral( "field" ) );
      field.setAttribute( QStringLiteral( "name" ), key.fields.at( i ) );
      // Left out when there is no substitute, which lets create() tell that case from an empty
      // text.
      if ( key.nullValues.at( i ).isValid() )
        field.setAttribute( QStringLiteral( "null" ), key.nullValues.at( i ).toString() );
      item.appendChild( field );
    }
    // Sorted, so that a saved renderer reads the same every time.
    QList<qint64> numbers = key.byNumber.keys();
    std::sort( numbers.begin(), numbers.end() );
    for ( const qint64 number : qAsConst( numbers ) )
    {
      QDomElement value = doc.createElement( QStringLiteral( "number" ) );
      value.setAttribute( QStringLiteral( "value" ), QString::number( number ) );
      value.setAttribute( QStringLiteral( "styles" ), joinedIndices( key.byNumber.value( number ) ) );
      item.appendChild( value );
    }
    QStringList texts = key.byText.keys();
    std::sort( texts.begin(), texts.end() );
    for ( const QString &text : qAsConst( texts ) )
    {
      QDomElement value = doc.createElement( QStringLiteral( "text" ) );
      value.setAttribute( QStringLiteral( "value" ), text );
      value.setAttribute( QStringLiteral( "styles" ), joinedIndices( key.byText.value( text ) ) );
      item.appendChild( value );
    }
    keyList.appendChild( item );
  }
  element.appendChild( keyList );
  element.appendChild( QgsSymbolLayerUtils::saveSymbols( symbols, QStringLiteral( "symbols" ), doc, context ) );
  return element;
}

// Rebuilds a renderer from what save() wrote and passes it to the caller, or gives null for
// another renderer type. Styles are read before keys, because the indices in the keys are checked
// against the number of styles.
QgsFeatureRenderer *ChartStyleRenderer::create( QDomElement &element, const QgsReadWriteContext &context )
{
  if ( element.attribute( QStringLiteral( "type" ) ) != Type )
    return nullptr;
  QDomElement symbolsElement = element.firstChildElement( QStringLiteral( "symbols" ) );
  QgsSymbolMap symbols = QgsSymbolLayerUtils::loadSymbols( symbolsElement, context );

  auto renderer = std::make_unique<ChartStyleRenderer>();
  const QDomElement styleList = element.firstChildElement( QStringLiteral( "styles" ) );
  for ( QDomElement item = styleList.firstChildElement( QStringLiteral( "style" ) ); !item.isNull();
        item = item.nextSiblingElement( QStringLiteral( "style" ) ) )
  {
    const QString name = item.attribute( QStringLiteral( "symbol" ) );
    // Moves the symbol out of the map, and the style then owns it. A name that is not in the map
    // gives null.
    QgsSymbol *symbol = symbols.take( name );
    const QString label = item.attribute( QStringLiteral( "label" ) );
    if ( name == kFallbackName )
    {
      renderer->setFallbackStyle( symbol, label );
      continue;
    }
    const ScaleBand band( item.attribute( QStringLiteral( "scaleMinimum" ) ).toInt(), item.attribute( QStringLiteral( "scaleMaximum" ) ).toInt() );
    renderer->addStyle( symbol, label, band, item.attribute( QStringLiteral( "invisible" ) ).toInt() == 1 );
  }
  // The map holds plain pointers, so symbols that no style took would leak without this.
  qDeleteAll( symbols );

  Table &table = renderer->ownTable();
  const int styleCount = static_cast<int>( table.styles.size() );
  // With 3 styles, "0,7,2" becomes 0, 2. matches() uses these indices on mActive without checking
  // them, so a bad one must not get in, and it expects them in ascending order.
  const auto valid = [styleCount]( QVector<int> indices ) {
    indices.erase( std::remove_if( indices.begin(), indices.end(), [styleCount]( int i ) { return i < 0 || i >= styleCount; } ), indices.end() );
    std::sort( indices.begin(), indices.end() );
    return indices;
  };
  const QDomElement keyList = element.firstChildElement( QStringLiteral( "keys" ) );
  for ( QDomElement item = keyList.firstChildElement( QStringLiteral( "key" ) ); !item.isNull();
        item = item.nextSiblingElement( QStringLiteral( "key" ) ) )
  {
    Key key;
    for ( QDomElement field = item.firstChildElement( QStringLiteral( "field" ) ); !field.isNull();
          field = field.nextSiblingElement( QStringLiteral( "field" ) ) )
    {
      key.fields << field.attribute( QStringLiteral( "name" ) );
      key.nullValues << ( field.hasAttribute( QStringLiteral( "null" ) ) ? QVariant( field.attribute( QStringLiteral( "null" ) ) ) : QVariant() );
    }
    for ( QDomElement value = item.firstChildElement( QStringLiteral( "number" ) ); !value.isNull();
          value = value.nextSiblingElement( QStringLiteral( "number" ) ) )
      key.byNumber.insert( value.attribute( QStringLiteral( "value" ) ).toLongLong(), valid( splitIndices( value.attribute( QStringLiteral( "styles" ) ) ) ) );
    for ( QDomElement value = item.firstChildElement( QStringLiteral( "text" ) ); !value.isNull();
          value = value.nextSiblingElement( QStringLiteral( "text" ) ) )
      key.byText.insert( value.attribute( QStringLiteral( "value" ) ), valid( splitIndices( value.attribute( QStringLiteral( "styles" ) ) ) ) );
    table.keys.push_back( key );
  }

  // The base class writes the drawing order of features in saveRendererData(); it is read back
  // here.
  const QDomElement orderBy = element.firstChildElement( QStringLiteral( "orderby" ) );
  if ( !orderBy.isNull() )
  {
    QgsFeatureRequest::OrderBy order;
    order.load( orderBy );
    renderer->setOrderBy( order );
  }
  renderer->setOrderByEnabled( element.attribute( QStringLiteral( "enableorderby" ), QStringLiteral( "0" ) ) != QLatin1String( "0" ) );
  return renderer.release();
}

// Each constructor call comes here, possibly from several threads, and call_once lets a single
// registration through. The registry takes over the metadata and calls create() for saved
// renderers of this type.
void ChartStyleRenderer::registerType()
{
  static std::once_flag once;
  std::call_once( once, [] {
    if ( QgsRendererRegistry *registry = QgsApplication::rendererRegistry() )
      registry->addRenderer( new QgsRendererMetadata( Type, QStringLiteral( "Chart styles" ), &ChartStyleRenderer::create ) );
  } );
}
} // namespace S101Renderer
