// libFuzzer target: the catalogue XML readers. The first byte picks the reader (its value modulo 5:
// Feature Catalogue, portrayal catalogue index, colour profile, line style, area fill; for the colour
// profile the value divided by 5 also picks the palette), the other bytes are the file. Every input
// must end in a load or a refusal without a sanitizer report; what was read is walked, and the
// numbers that reach the renderers' dash, interval and pattern loops must be finite.

#include "catalogue/FeatureCatalogue.h"
#include "portrayal/catalogue/AreaFillLibrary.h"
#include "portrayal/catalogue/ColorProfile.h"
#include "portrayal/catalogue/LineStyleLibrary.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"

#include "QuietQt.h"

#include <QByteArray>
#include <QtGlobal>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace
{
// Aborting is what makes libFuzzer count a broken rule as a crash and keep the input that caused
// it. Unlike assert(), it also works in builds with NDEBUG.
void fail( const char *what )
{
  std::fprintf( stderr, "fuzz_catalogue_xml: %s\n", what );
  std::abort();
}

// Refuses NaN as well as both infinities. The message names the group of values, not the one that
// failed.
void checkFinite( std::initializer_list<double> values, const char *what )
{
  for ( const double value : values )
  {
    if ( !std::isfinite( value ) )
      fail( what );
  }
}

void readFeatureCatalogue( const QByteArray &bytes )
{
  FeatureCatalogue catalogue;
  QString error;
  const bool ok = catalogue.loadBytes( bytes, error );
  // Success must come with an empty message and a loaded catalogue, refusal with a message and an
  // unloaded one; any other mix stops the run.
  if ( ok != error.isEmpty() || ok != catalogue.isLoaded() )
    fail( "Feature Catalogue: result, message and state disagree" );
  // The lookups the feature tables make, on every record read.
  for ( const SimpleAttribute &attribute : catalogue.simpleAttributes() )
  {
    SimpleAttribute found;
    // Only a hit is asked for, not this very record, so two attributes with the same alias pass.
    // Attributes without an alias are skipped, as are listed values of an attribute without a
    // code.
    if ( !attribute.alias.isEmpty() && !catalogue.findSimpleAttributeByAlias( attribute.alias, found ) )
      fail( "Feature Catalogue: attribute not found by its alias" );
    for ( auto it = attribute.listedValues.cbegin(); it != attribute.listedValues.cend(); ++it )
    {
      ListedValue value;
      if ( !attribute.code.isEmpty() && !catalogue.findListedValueByCode( attribute.code, it.key(), value ) )
        fail( "Feature Catalogue: listed value not found" );
    }
  }
  for ( const ComplexAttribute &attribute : catalogue.complexAttributes() )
  {
    for ( const AttributeBinding &binding : attribute.subAttributeBindings )
    {
      SimpleAttribute simple;
      ComplexAttribute complex;
      // The results are ignored, since a binding may name an attribute that the file never
      // defines. The lookups go one level deep and do not follow what they find, so a complex
      // attribute that refers to itself cannot loop here.
      catalogue.findSimpleAttributeByCode( binding.attributeRef, simple );
      catalogue.findComplexAttribute( binding.attributeRef, complex );
    }
  }
  // Volatile, so that the compiler cannot drop the read as unused.
  volatile int sink = catalogue.featureTypes().size();
  ( void )sink;
}

void readPortrayalCatalogue( const QByteArray &bytes )
{
  PortrayalCatalogue catalogue;
  const bool ok = catalogue.loadBytes( bytes );
  if ( ok != catalogue.loaded )
    fail( "portrayal catalogue: result and state disagree" );
  // One symbol, line style or area fill is enough to count as loaded; a catalogue with none of
  // them has to be refused.
  if ( ok && catalogue.symbols.isEmpty() && catalogue.lineStyles.isEmpty() && catalogue.areaFills.isEmpty() )
    fail( "portrayal catalogue: loaded without an item" );
  for ( auto it = catalogue.symbols.cbegin(); it != catalogue.symbols.cend(); ++it )
  {
    if ( it.key().isEmpty() || it.value().fileName.isEmpty() )
      fail( "portrayal catalogue: symbol without id or file" );
  }
  // Both paths are built after a refused load too, so they must cope with an empty catalogue.
  volatile int sink = catalogue.colorProfilePath().size() + catalogue.mainRulePath().size();
  ( void )sink;
}

void readColorProfile( const QByteArray &bytes, int palette )
{
  ColorProfile profile;
  // Set before loading, so that the reader sees the chosen palette while it parses.
  profile.palette = static_cast<ColorProfile::Palette>( palette );
  const bool ok = profile.loadBytes( bytes );
  // Equal values are the fault here: success without colours, or a refusal that left some behind.
  if ( ok == profile.colors.isEmpty() )
    fail( "colour profile: result and colours disagree" );
  for ( auto it = profile.colors.cbegin(); it != profile.colors.cend(); ++it )
  {
    // The lookup by token must give the very colour stored under it, and no invalid colour may be
    // stored.
    if ( !it.value().isValid() || profile.color( it.key() ) != it.value() )
      fail( "colour profile: token without its colour" );
  }
}

// Runs on the style itself and on each part of a composite, which carries numbers of its own.
void checkLineStyle( const LineStyle &style )
{
  checkFinite( { style.intervalLength, style.penWidth, style.offset }, "line style: number not finite" );
  for ( const LineDash &dash : style.dashes )
    checkFinite( { dash.start, dash.length }, "line style: dash not finite" );
  for ( const LineSymbol &symbol : style.symbols )
    checkFinite( { symbol.position, symbol.rotation, symbol.scaleFactor }, "line style: symbol not finite" );
}

void readLineStyle( const QByteArray &bytes )
{
  LineStyle style;
  style.id = QStringLiteral( "FUZZ" );
  // The outcome of the parse is not asked for: the checks below hold for whatever it left in the
  // style, a refused file included.
  LineStyleLibrary::parseBytes( bytes, style );
  checkLineStyle( style );
  if ( !style.composite && !style.components.isEmpty() )
    fail( "line style: parts of a simple style" );
  for ( const LineStyle &part : style.components )
  {
    // Composites are one level deep, which is why this loop needs no recursion to reach every
    // part.
    if ( part.composite || !part.components.isEmpty() )
      fail( "line style: nested composite" );
    checkLineStyle( part );
  }
}

void readAreaFill( const QByteArray &bytes )
{
  AreaFill fill;
  AreaFillLibrary::parseBytes( bytes, fill );
  // As with line styles, these values are checked whether or not the file was accepted.
  checkFinite( { fill.vector1X, fill.vector1Y, fill.vector2X, fill.vector2Y, fill.transparency, fill.pixmapWidth, fill.pixmapHeight },
               "area fill: number not finite" );
  for ( const AreaFillHatch &hatch : fill.hatches )
    checkFinite( { hatch.directionX, hatch.directionY, hatch.distance, hatch.penWidth }, "area fill: hatch not finite" );
  // Hatches belong to the hatch type alone; a file that mixes types must not leave them on
  // another.
  if ( fill.type != AreaFill::HatchFill && !fill.hatches.isEmpty() )
    fail( "area fill: hatches on another type" );
}
} // namespace

// Called once before the first input, so the message handler is in place for all of them.
extern "C" int LLVMFuzzerInitialize( int *, char *** )
{
  dropQtMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size )
{
  // An empty input has no byte to pick a reader, and its size less one would wrap round to a huge
  // number.
  if ( size == 0 )
    return 0;
  // Copies the bytes, so the readers never touch libFuzzer's own buffer. An input of one byte is
  // an empty file for the reader it picks.
  const QByteArray bytes( reinterpret_cast<const char *>( data + 1 ), static_cast<int>( size - 1 ) );
  switch ( data[0] % 5 )
  {
    case 0:
      readFeatureCatalogue( bytes );
      break;
    case 1:
      readPortrayalCatalogue( bytes );
      break;
    case 2:
      // The quotient runs up to 51, so the second modulo keeps the palette within 0 to 2. Byte 7
      // gives reader 2 and palette 1; byte 252 gives reader 2 and, from 50 modulo 3, palette 2.
      readColorProfile( bytes, ( data[0] / 5 ) % 3 );
      break;
    case 3:
      readLineStyle( bytes );
      break;
    // Only the remainder 4 gets here.
    default:
      readAreaFill( bytes );
      break;
  }
  return 0;
}
