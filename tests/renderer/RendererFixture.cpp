/*
 * Builds the inputs of renderer tests: a small portrayal catalogue on disk, an engine set up from
 * it or from the real one, and point features; it also reads results back from a layer.
 * writeCatalogue() returns the folder it filled, which setUp() can take as the engine's root. The
 * catalogue texts depend on one another by name: the index names the files, the rules name symbols
 * and colours, and the SVG classes carry colour tokens, so a renamed entry has to change wherever
 * it is used.
 */
#include "RendererFixture.h"

#include "catalogue/FeatureCatalogue.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartStyleRenderer.h"

#include "TestData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qgsfeature.h>
#include <qgsfeatureiterator.h>
#include <qgsvectorlayer.h>

namespace RendererFixture
{
namespace
{
// File names here are bare, while writeCatalogue() puts the files into ColorProfiles, Symbols and
// Rules; both have to change together. NOSUCH1, FOULGND1 and SOUNDG13, which rules also draw, are
// not listed. An XML declaration must be the very start of a document, so the raw string opens
// straight into it.
const char *const indexXml = R"xml(<?xml version="1.0" encoding="utf-8"?>
<pc:portrayalCatalog xmlns:pc="urn:pc" productId="TEST" version="1.0">
  <colorProfiles><colorProfile id="1"><fileName>colorProfile.xml</fileName></colorProfile></colorProfiles>
  <symbols>
    <symbol id="SQUARE1"><fileName>SQUARE1.svg</fileName></symbol>
    <symbol id="FLARE1"><fileName>FLARE1.svg</fileName></symbol>
    <symbol id="QUESMRK1"><fileName>QUESMRK1.svg</fileName></symbol>
  </symbols>
  <context>
    <parameter id="SafetyDepth"><type>Real</type><default>30.0</default></parameter>
  </context>
  <rules>
    <ruleFile id="main"><fileName>main.lua</fileName><ruleType>TopLevelTemplate</ruleType></ruleFile>
    <ruleFile id="Default"><fileName>Default.lua</fileName></ruleFile>
    <ruleFile id="Fixed"><fileName>Fixed.lua</fileName></ruleFile>
  </rules>
</pc:portrayalCatalog>
)xml";

// The first literal is wrapped in QByteArray because two plain char pointers cannot be added. The
// token goes in unescaped, so it must hold no XML special characters.
QByteArray colour( const char *token, int r, int g, int b )
{
  return QByteArray( "<item token=\"" ) + token + "\"><srgb><red>" + QByteArray::number( r ) + "</red><green>"
         + QByteArray::number( g ) + "</green><blue>" + QByteArray::number( b ) + "</blue></srgb></item>";
}

// The single palette has six colours. LITRD, which the Sectored rule uses, is not among them, so
// that rule meets a colour with no entry.
QByteArray colourProfile()
{
  return "<?xml version=\"1.0\"?>\n<cp:colorProfile xmlns:cp=\"urn:cp\"><palette name=\"Day\">" + colour( "CHBLK", 0, 0, 0 )
         + colour( "CHRED", 255, 0, 0 ) + colour( "CHWHT", 255, 255, 255 ) + colour( "CHMGD", 200, 0, 200 )
         + colour( "SNDG1", 120, 120, 120 ) + colour( "SNDG2", 0, 0, 0 ) + "</palette></cp:colorProfile>";
}

// A 4 mm square, filled magenta by class, pivot at its centre.
const char *const squareSvg = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<?xml-stylesheet href="daySvgStyle.css" type="text/css"?>
<svg xmlns="http://www.w3.org/2000/svg" viewBox="-2 -2 4 4">
  <rect class="symbolBox layout" x="-2" y="-2" width="4" height="4"/>
  <rect class="fCHMGD sCHBLK" x="-2" y="-2" width="4" height="4"/>
  <circle class="pivotPoint layout" cx="0" cy="0" r="1"/>
</svg>
)svg";

// 2 mm wide, 6 mm high, pivot at the bottom edge.
const char *const flareSvg = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" viewBox="-1 -6 2 6">
  <path class="fCHRED sCHBLK" d="M 0,0 L -1,-6 L 1,-6 Z"/>
  <circle class="pivotPoint layout" cx="0" cy="0" r="1"/>
</svg>
)svg";

// Unlike the square and the flare, this symbol has no pivotPoint element.
const char *const questionSvg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-1 -1 2 2">
  <circle class="sCHMGD f0" cx="0" cy="0" r="0.8"/>
</svg>
)svg";

const char *const mainLua = "PrimitiveType = { Point = { Name = 'Point' }, MultiPoint = { Name = 'MultiPoint' }, "
                            "Curve = { Name = 'Curve' }, Surface = { Name = 'Surface' } }\n";

// The function returns 21010, the same viewing group it has just emitted, so the two numbers
// belong together.
const char *const defaultLua = "function Default(feature, fp, cp)\n"
                               "  fp:AddInstructions('ViewingGroup:21010;DrawingPriority:15;PointInstruction:QUESMRK1')\n"
                               "  return 21010\n"
                               "end\n";

// One rule per feature type, each emitting fixed strings.
const char *const fixedLua = R"lua(
function Square(feature, fp, cp)
  fp:AddInstructions('ViewingGroup:1;DrawingPriority:12;PointInstruction:SQUARE1')
end
function Band(feature, fp, cp)
  fp:AddInstructions('ViewingGroup:1;DrawingPriority:12;ScaleMinimum:50000;PointInstruction:SQUARE1')
end
function Light(feature, fp, cp)
  fp:AddInstructions('ViewingGroup:27070;DrawingPriority:24;Rotation:GeographicCRS,135;PointInstruction:FLARE1')
  fp:AddInstructions('LocalOffset:7.02,0;TextAlignHorizontal:Start;TextAlignVertical:Center;FontColor:CHRED;TextInstruction:Fl R')
end
function Marked(feature, fp, cp)
  Light(feature, fp, cp)
  fp:AddInstructions('ViewingGroup:90020;DrawingPriority:24;PointInstruction:SQUARE1')
end
function Named(feature, fp, cp)
  fp:AddInstructions('ViewingGroup:26;DrawingPriority:8;LocalOffset:-3,2;TextAlignHorizontal:End;TextAlignVertical:Bottom;FontColor:CHBLK;TextInstruction:Name')
end
function Above(feature, fp, cp)
  fp:AddInstructions('ViewingGroup:26;DrawingPriority:8;LocalOffset:0,5;TextAlignHorizontal:Center;TextAlignVertical:Center;TextInstruction:Up')
end
function BandNamed(feature, fp, cp)
  fp:AddInstructions('ViewingGroup:26;DrawingPriority:5;TextInstruction:Near')
  fp:AddInstructions('DrawingPriority:8;ScaleMinimum:50000;ScaleMaximum:10000;TextInstruction:Far')
end
function Huge(feature, fp, cp)
  fp:AddInstructions('ViewingGroup:26;DrawingPriority:8;TextInstruction:' .. string.rep('x', 1000000))
end
function Wreck(feature, fp, cp)
  fp:AddInstructions('ViewingGroup:34050;DrawingPriority:12;PointInstruction:FOULGND1')
  if feature.figures then
    fp:AddInstructions('PointInstruction:SOUNDG13')
  end
end
function Unknown(feature, fp, cp)
  fp:AddInstructions('ViewingGroup:1;PointInstruction:NOSUCH1')
end
function Peek(feature, fp, cp)
  fp:AddInstructions('ViewingGroup:1;TextInstruction:n=' .. #portrayalContext:GetFeatures('Square'))
end
function Sectored(feature, fp, cp)
  fp:AddInstructions('ViewingGroup:27070;DrawingPriority:24;SimpleLineStyle:dash,0.32,CHBLK')
  fp:AddInstructions('AugmentedRay:GeographicCRS,45,LocalCRS,25')
  fp:AddInstructions('ViewingGroup:27070;DrawingPriority:24;LineInstruction:_simple_')
  fp:AddInstructions('AugmentedRay:GeographicCRS,135,GeographicCRS,22224')
  fp:AddInstructions('ViewingGroup:27070;DrawingPriority:25;LineInstruction:_simple_')
  fp:AddInstructions('ArcByRadius:0,0,25,45,90')
  fp:AddInstructions('AugmentedPath:LocalCRS,GeographicCRS,LocalCRS')
  fp:AddInstructions('SimpleLineStyle:solid,0.64,LITRD')
  fp:AddInstructions('ViewingGroup:27070;DrawingPriority:24;ScaleMinimum:50000;LineInstruction:_simple_')
  fp:AddInstructions("SimpleLineStyle:dash,0.32,CH'X")
  fp:AddInstructions('ViewingGroup:27070;DrawingPriority:24;LineInstruction:_simple_')
  fp:AddInstructions('ClearGeometry;ViewingGroup:27070;PointInstruction:SQUARE1')
end
function Null(feature, fp, cp)
  fp:AddInstructions('NullInstruction')
  fp:AddInstructions('ViewingGroup:1;PointInstruction:SQUARE1')
end
function Nothing(feature, fp, cp)
  fp:AddInstructions('ViewingGroup:1;DrawingPriority:0;NullInstruction')
end
)lua";

// Writes one file unless its relative name starts with an entry of skip: "Symbols/" leaves out all
// three symbols, "Symbols/F" just FLARE1.svg. The index still names a skipped file, which gives a
// catalogue with a part absent. A copy already in the folder is not removed.
void write( const QString &folder, const QString &name, const QByteArray &content, const QStringList &skip )
{
  for ( const QString &prefix : skip )
  {
    if ( name.startsWith( prefix ) )
      return;
  }
  const QString path = QDir( folder ).filePath( name );
  // Opening a file for writing does not create its folder, so the subfolder is made first;
  // mkpath() also succeeds when it exists.
  QDir().mkpath( QFileInfo( path ).absolutePath() );
  QFile file( path );
  // A short write counts as a failure, like a failed open. qFatal() ends the program, so no test
  // goes on with half a catalogue.
  if ( !file.open( QIODevice::WriteOnly ) || file.write( content ) != content.size() )
    qFatal( "cannot write fixture %s", qPrintable( path ) );
}
} // namespace

QString writeCatalogue( const QString &folder, const QStringList &skip )
{
  write( folder, "portrayal_catalogue.xml", indexXml, skip );
  write( folder, "ColorProfiles/colorProfile.xml", colourProfile(), skip );
  write( folder, "Symbols/SQUARE1.svg", squareSvg, skip );
  write( folder, "Symbols/FLARE1.svg", flareSvg, skip );
  write( folder, "Symbols/QUESMRK1.svg", questionSvg, skip );
  write( folder, "Rules/main.lua", mainLua, skip );
  write( folder, "Rules/Default.lua", defaultLua, skip );
  write( folder, "Rules/Fixed.lua", fixedLua, skip );
  return folder;
}

// initialise() is not given the folder, so rootPath has to be set before it. The engine gets the
// shared Feature Catalogue instance as it stands; nothing is loaded into that here.
bool setUp( PortrayalEngine &engine, const QString &folder )
{
  engine.rootPath = folder;
  return engine.initialise( FeatureCatalogue::instance() );
}

bool setUpReal( PortrayalEngine &engine, QString &error )
{
  // This load comes first because setUp() passes the shared instance to the engine. When it fails,
  // the text in error is left to loadGlobal(); the fixed sentence below covers the engine.
  if ( !FeatureCatalogue::loadGlobal( FeatureCatalogue::pathIn( TestData::dataDir() ), error ) )
    return false;
  if ( setUp( engine, PortrayalCatalogue::folderIn( TestData::dataDir() ) ) )
    return true;
  error = QStringLiteral( "the portrayal catalogue did not set up" );
  return false;
}

FeatureAttribute attribute( const QString &name, const QString &value )
{
  FeatureAttribute entry;
  entry.name = name;
  entry.value = value;
  return entry;
}

S101Feature pointFeature( int recordId, const QString &type, int pointId, const QList<FeatureAttribute> &attributes )
{
  // The number is 100 plus the length of the type name: "Square" gives 106, "Band" 104. Types of
  // equal length share it, as "Light" and "Named" do with 105, so a test that tells types apart by
  // this number needs names of different lengths.
  S101Feature feature( recordId, static_cast<quint16>( 100 + type.size() ), type );
  feature.addSpatialAssociation( PrimitiveKind::Point, pointId );
  for ( const FeatureAttribute &entry : attributes )
    feature.addAttribute( entry );
  return feature;
}

// The layer must not be null. One QgsFeature is refilled on each pass and copied into the list.
QList<QgsFeature> features( QgsVectorLayer *layer )
{
  QList<QgsFeature> result;
  QgsFeatureIterator it = layer->getFeatures();
  QgsFeature feature;
  while ( it.nextFeature( feature ) )
    result << feature;
  return result;
}

// A null layer or another kind of renderer gives one telling label in place of a crash, so a
// comparison with the expected labels fails readably.
QStringList styleLabels( QgsVectorLayer *layer, int rcid, int nftc, double scale )
{
  auto *styles = layer ? dynamic_cast<S101Renderer::ChartStyleRenderer *>( layer->renderer() ) : nullptr;
  if ( !styles )
    return { QStringLiteral( "no chart renderer" ) };
  // This feature is not added to the layer and has no geometry. It takes the layer's fields so
  // that RCID and NFTC can be set by name.
  QgsFeature feature( layer->fields() );
  feature.setAttribute( QStringLiteral( "RCID" ), rcid );
  feature.setAttribute( QStringLiteral( "NFTC" ), nftc );
  return styles->labelsFor( feature, scale );
}
} // namespace RendererFixture
