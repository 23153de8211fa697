// libFuzzer target: any bytes through the whole dataset parse (records, assembly, integrity check),
// the dataset's associations and the portrayal of its features by the real catalogue's rules, as
// a layer build asks for them. Every input must end without a sanitizer report, with the Lua stack
// as it was and with drawing instructions for every feature the engine portrays; a hang (a cycle
// of composite curves, a rule that never ends) is libFuzzer's timeout.

#include "QuietQt.h"

#include "catalogue/FeatureCatalogue.h"
#include "portrayal/rules/LuaBridge.h"
#include "portrayal/PortrayalEngine.h"
#include "s101/VeskS101Dataset.h"

#include "TestData.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
// Features portrayed per input, from a start that the input's size picks so that a change to
// any feature is seen by some input: few enough for thousands of inputs a minute.
constexpr std::size_t MAX_FEATURES = 32;

void fail( const char *what, const S101Feature *feature = nullptr )
{
  std::fprintf( stderr, "fuzz_portrayal_dataset: %s (FRID %d)\n", what, feature ? feature->recordId : 0 );
  std::abort();
}

// The real catalogues, loaded before the first input: they take seconds, which would otherwise
// count against the first input's timeout.
FeatureCatalogue featureCatalogue;
std::unique_ptr<PortrayalEngine> engine;

void setUpEngine()
{
  engine = std::make_unique<PortrayalEngine>();
  engine->rootPath = PortrayalCatalogue::folderIn( TestData::dataDir() );
  if ( !engine->initialise( &featureCatalogue ) || engine->failedRuleModules() > 0 )
    fail( "the Portrayal Catalogue does not set up; set S101_DATA_DIR" );
}

} // namespace

extern "C" int LLVMFuzzerInitialize( int *, char *** )
{
  dropQtMessages();
  QString error;
  if ( !featureCatalogue.load( FeatureCatalogue::pathIn( TestData::dataDir() ), error ) )
    fail( "the Feature Catalogue does not load; set S101_DATA_DIR" );
  setUpEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size )
{
  // A rule stopped by its budget stays stopped in its engine: the next inputs get a fresh one.
  if ( !engine->luaBridge->ruleCalls().stoppedRules().isEmpty() )
    setUpEngine();

  VeskS101Dataset dataset;
  QString errorText;
  if ( !dataset.parseBytes( std::vector<quint8>( data, data + size ), &featureCatalogue, errorText ) )
    return 0;
  const DatasetIntegrity &integrity = dataset.integrity;
  if ( integrity.missingReferences < 0 || integrity.duplicateIds < 0 || integrity.cyclicReferences < 0 || integrity.openRings < 0
       || integrity.skippedFields < 0 || integrity.malformedFields < 0 || integrity.repeatedFields < 0 || integrity.undeclaredRecords < 0 )
    fail( "negative integrity count" );
  // A clean dataset's summary holds only what its DSID said oddly; a fault is always in it.
  const QString oddities = integrity.identificationOddities.join( QLatin1String( ", " ) );
  if ( integrity.isClean() ? integrity.summary() != oddities : integrity.summary() == oddities )
    fail( "integrity summary and counts disagree" );

  PortrayalEngine &portrayal = *engine;
  portrayal.setDataset( &dataset );
  const int top = portrayal.luaBridge->stackTop();
  QList<DrawingInstruction> out;
  const std::size_t count = dataset.features.size();
  for ( std::size_t i = 0; i < std::min( count, MAX_FEATURES ); ++i )
  {
    const S101Feature &feature = dataset.features[( size + i ) % count];
    for ( const PrimitiveKind mode : { PrimitiveKind::Point, PrimitiveKind::Curve, PrimitiveKind::Surface } )
    {
      if ( !feature.hasDrawnKind( mode ) )
        continue;
      if ( mode == PrimitiveKind::Point )
        portrayal.buildPointDrawInstructions( feature, out );
      else if ( mode == PrimitiveKind::Curve )
        portrayal.buildCurveDrawInstructions( feature, out );
      else
        portrayal.buildSurfaceDrawInstructions( feature, out );
      // A feature with a type and geometry gets its rule's instructions, "Default"'s or the built-in set.
      if ( !feature.typeName.isEmpty() && portrayal.lastInstructions().isEmpty() )
        fail( "a portrayed feature without instructions", &feature );
      if ( portrayal.luaBridge->stackTop() != top )
        fail( "the Lua stack changed", &feature );
    }
  }
  portrayal.setDataset( nullptr );
  return 0;
}
