#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class DrawingInstruction;

namespace S101Renderer
{
/**
 * What the caller decides for one layer build: which viewing groups are
 * drawn, how large the symbols are, how the soundings are thinned and
 * coloured, and the dataset named in every feature. Each layer builder
 * keeps a copy of its own.
 */
struct LayerBuildOptions
{
  /**
   * Unset draws every viewing group. Set, only what lies wholly in these
   * groups is drawn, so an empty set draws nothing.
   */
  std::optional<QSet<QString>> enabledViewingGroups;
  //! 1, 2 or 4; set through setSymbolSizeMultiplier().
  int symbolSizeMultiplier = 1;
  //! Grid factor of the sounding thinning in map units, 0 for none; set through setSoundingThinning().
  double soundingThinning = 0.0;
  //! Metres: soundings no deeper take the shoal colour, deeper ones the deep colour.
  double safetyDepth = 30.0;
  //! Written into the "DATASET_ID" field of every feature (the dataset's file path); empty leaves the field null.
  //! Its file name names the dataset in the rule failures of the build.
  QString datasetId;

  //! 1 or less gives 1, 2 gives 2, 3 or more gives 4.
  void setSymbolSizeMultiplier( int multiplier );
  //! Not above 0 (or NaN) gives 0, no thinning.
  void setSoundingThinning( double factor );

  //! True when the filter draws what lies in \a groupId alone.
  bool drawsViewingGroup( const QString &groupId ) const;
  //! Removes the instructions that the filter does not draw, keeping the order of the rest.
  void removeHiddenInstructions( QList<DrawingInstruction> &instructions ) const;
};
} // namespace S101Renderer
