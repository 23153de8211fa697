// bench-instructions [ENTRIES] [RUNS]: interprets drawing-instruction strings in the forms the
// catalogue's rules produce (symbols, lines, fills, texts, rays and arcs) into records, feature
// by feature, until ENTRIES strings (default 1000000) have been read; prints "key: value" lines.

#include "portrayal/instructions/InstructionInterpreters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace
{
// Picks which of the three interpret functions a feature's strings go to; the switch in runOnce
// has a case for each value and no default, so a new value needs its own case there.
enum Geometry
{
  Point,
  Curve,
  Surface
};

// One kind of feature in the mix: the strings handed over in one interpret call, the ids passed
// along with them, and its share of a round.
struct Feature
{
  Geometry geometry;
  // The point and surface samples carry one id each, the curve samples two or three.
  QList<int> ids;
  QStringList entries;
  int weight; // how many of these per round, roughly as often as in a harbour cell
  // Left out of the table in features() and therefore 0 until main fills it with countItems;
  // runOnce adds it as it stands.
  int items = 0;
};

std::vector<Feature> features()
{
  // One full round over this table makes 18 interpret calls, the sum of the weights, and reads 97
  // strings. The sectored light alone brings 16 of them, holding 24 items.
  return {
    // Sectored light: rays, arcs, simple lines and its text
    { Point, { 1 }, { "ViewingGroup:27070;DrawingPriority:24;DisplayPlane:OverRadar;Hover:true",
                      "AugmentedRay:GeographicCRS,135,LocalCRS,25",
                      "SimpleLineStyle:dash,0.32,CHBLK",
                      "LineInstruction:_simple_",
                      "AugmentedRay:GeographicCRS,225,LocalCRS,25",
                      "LineInstruction:_simple_",
                      "ArcByRadius:0,0,20,135,90",
                      "AugmentedPath:LocalCRS,GeographicCRS,LocalCRS",
                      "SimpleLineStyle:solid,1.28,OUTLW",
                      "LineInstruction:_simple_",
                      "SimpleLineStyle:solid,0.64,LITRD",
                      "LineInstruction:_simple_",
                      "ClearGeometry;FontColor:CHBLK",
                      "LocalOffset:7.02,0;TextAlignHorizontal:Start;TextAlignVertical:Center",
                      "TextVerticalOffset:-3.51",
                      "ViewingGroup:23,27070;DrawingPriority:24;TextInstruction:Fl(2)R&m10s15m" }, 1 },
    // All-round light
    { Point, { 2 }, { "ViewingGroup:27070;DrawingPriority:24;DisplayPlane:UnderRadar;Hover:true",
                      "PointInstruction:LIGHTS82",
                      "ArcByRadius:0,0,26,0,360",
                      "AugmentedPath:LocalCRS,LocalCRS,LocalCRS",
                      "SimpleLineStyle:solid,0.64,LITYW",
                      "LineInstruction:_simple_" }, 1 },
    // Buoy with name
    { Point, { 3 }, { "ViewingGroup:27010;DrawingPriority:24;DisplayPlane:OverRadar",
                      "PointInstruction:BOYLAT13",
                      "LocalOffset:-3.51,3.51;TextAlignHorizontal:End;FontSize:10;FontColor:CHBLK",
                      "ViewingGroup:21,27010;DrawingPriority:24;TextInstruction:No 5" }, 3 },
    // Landmark
    { Point, { 4 }, { "ViewingGroup:22220;DrawingPriority:12;DisplayPlane:UnderRadar",
                      "Rotation:PortrayalCRS,0",
                      "PointInstruction:BUIREL13",
                      "AlertReference:NavHazard",
                      "SpatialReference:4" }, 3 },
    // Coastline
    { Curve, { 10, 11, 12 }, { "ViewingGroup:12410;DrawingPriority:12;DisplayPlane:UnderRadar",
                               "SimpleLineStyle:solid,0.96,CSTLN",
                               "LineInstruction:_simple_" }, 3 },
    // Leading line with a placed symbol and a text
    { Curve, { 13, 14 }, { "ViewingGroup:25010;DrawingPriority:18;DisplayPlane:UnderRadar",
                           "LineInstruction:NAVARE51",
                           "LinePlacement:Relative,0.5",
                           "Rotation:GeographicCRS,45;PointInstruction:EBBSTR01",
                           "LocalOffset:0,3.51;TextAlignHorizontal:Center;FontSize:10;FontColor:CHBLK",
                           "ViewingGroup:26,25010;DrawingPriority:18;TextInstruction:Leading line 270&m5 deg" }, 2 },
    // Depth area
    { Surface, { 20 }, { "ViewingGroup:13030;DrawingPriority:3;DisplayPlane:UnderRadar",
                         "ColorFill:DEPMS",
                         "AreaFillReference:DIAMOND1",
                         "SimpleLineStyle:solid,0.32,DEPSC",
                         "LineInstruction:_simple_" }, 3 },
    // Restricted area with centred name
    { Surface, { 21 }, { "ViewingGroup:26010;DrawingPriority:9;DisplayPlane:UnderRadar",
                         "ColorFill:CHBRN,0.5",
                         "PointInstruction:ENTRES51",
                         "LineInstruction:ENTRES51",
                         "LocalOffset:0,0;TextAlignHorizontal:Center;TextAlignVertical:Center;FontSize:10;FontColor:CHBLK",
                         "ViewingGroup:26,26010;DrawingPriority:24;TextInstruction:Anchorage A" }, 2 },
  };
}

// Items are the parts between semicolons, so a string holds one more item than it has semicolons:
// "ViewingGroup:23,27070;DrawingPriority:24;TextInstruction:Fl(2)R&m10s15m" counts as 3. An empty
// string would still count as 1.
int countItems( const QStringList &entries )
{
  int items = 0;
  for ( const QString &entry : entries )
    items += entry.count( QLatin1Char( ';' ) ) + 1;
  return items;
}

// Totals of a single run. The time covers the whole loop, including its small bookkeeping.
struct Result
{
  qint64 entries = 0;
  qint64 items = 0;
  qint64 records = 0;
  double ms = 0.0;
};

Result runOnce( const std::vector<Feature> &mix, qint64 wanted )
{
  Result result;
  // One list serves all calls of the run.
  QList<DrawingInstruction> out;
  QElapsedTimer timer;
  timer.start();
  // Rounds repeat until enough strings are read. The mix needs at least one feature with a
  // positive weight and a non-empty string list, or the count never grows and the loop never ends.
  while ( result.entries < wanted )
  {
    for ( const Feature &feature : mix )
    {
      // The limit is tested before each call, and a feature's strings are never split, so a run
      // can end slightly above wanted. With 1000000, 10309 full rounds give 999973; the two lights
      // and one buoy bring 999999, and a second buoy ends the run at 1000003.
      for ( int i = 0; i < feature.weight && result.entries < wanted; ++i )
      {
        switch ( feature.geometry )
        {
          case Point:
            interpretPointInstructions( feature.entries, feature.ids, out );
            break;
          case Curve:
            interpretCurveInstructions( feature.entries, feature.ids, out );
            break;
          case Surface:
            interpretSurfaceInstructions( feature.entries, feature.ids, out );
            break;
        }
        result.entries += feature.entries.size();
        result.items += feature.items;
        // Takes the list's whole size after each call, so the total is right only while an
        // interpret function replaces the previous contents instead of appending to them.
        result.records += out.size();
      }
    }
  }
  result.ms = timer.nsecsElapsed() / 1e6;
  return result;
}
} // namespace

int main( int argc, char **argv )
{
  QCoreApplication app( argc, argv );
  const QStringList args = app.arguments();
  const qint64 wanted = args.size() > 1 ? args.at( 1 ).toLongLong() : 1000000;
  // Text that is not a number converts to 0 and is raised to 1, so times is never empty when its
  // front and middle are read below.
  const int runs = args.size() > 2 ? std::max( 1, args.at( 2 ).toInt() ) : 3;

  std::vector<Feature> mix = features();
  // Counted once before any timer starts, which keeps the semicolon search out of the measured
  // time.
  for ( Feature &feature : mix )
    feature.items = countItems( feature.entries );
  QTextStream cout( stdout );
  std::vector<double> times;
  Result last;
  for ( int run = 0; run < runs; ++run )
  {
    // Mix and limit stay the same between runs, so the entry and item totals of the last run hold
    // for all of them.
    last = runOnce( mix, wanted );
    times.push_back( last.ms );
  }
  // Ascending order puts the fastest run in front and the median in the middle; with an even
  // number of runs the upper middle is taken, the third smallest of 4.
  std::sort( times.begin(), times.end() );

  cout << "entries: " << last.entries << '\n';
  cout << "items: " << last.items << '\n';
  cout << "records: " << last.records << '\n';
  cout << "runs: " << runs << '\n';
  cout << "best_ms: " << QString::number( times.front(), 'f', 1 ) << '\n';
  cout << "median_ms: " << QString::number( times[times.size() / 2], 'f', 1 ) << '\n';
  // Milliseconds times 1e6 gives nanoseconds, divided by the strings really read, not those asked
  // for: 250 ms over 1000003 strings prints 250.0.
  cout << "ns_per_entry: " << QString::number( times.front() * 1e6 / last.entries, 'f', 1 ) << '\n';
  // Fixed text for the reader of the output; no time is compared with it here, and the exit code
  // stays 0.
  cout << "budget_ms: 1000\n";
  return 0;
}
