#pragma once

#include <QSet>
#include <QString>
#include <QtGlobal>

class QgsVectorLayer;
struct DatasetLayers;

/**
 * What the user has done to the view of one dataset, kept apart from its
 * layers so that a rebuild can give it back: the feature types switched off
 * in the catalogue dock and the scale of the last sounding refresh. Feature
 * type codes are local to a dataset, so each dataset has its own.
 */
struct DatasetViewState
{
  //! Feature type codes switched off.
  QSet<quint16> hiddenCodes;
  //! Type code of the dataset's "Sounding" features; 0 when it has none.
  quint16 soundingCode = 0;
  //! Canvas scale at the last sounding refresh; 0 after a full rebuild.
  double lastSoundingScale = 0.0;

  //! True when the sounding type is switched off.
  bool soundingsHidden() const { return soundingCode != 0 && hiddenCodes.contains( soundingCode ); }

  //! The subset string of the filtered layers: empty, or "NFTC" NOT IN (...) with the codes ascending.
  QString subsetString() const;

  /**
   * Gives \a layers the filter: the subset string on the five layers with an
   * "NFTC" field, and the sounding layers hidden or shown (subset, labels and
   * layer-tree check) when the dataset has soundings.
   */
  void applyTo( const DatasetLayers &layers ) const;
};
