#pragma once

#include "renderer/ScaleBand.h"

#include <QHash>
#include <QStringList>

class VeskS101Dataset;

/**
 * What the feature of each multipoint adds to the figures of its soundings:
 * the feature's scale band and the catalogue's quality marks, read from the
 * attributes the catalogue's sounding rule reads. A sounding is of low
 * accuracy (ringed) when its feature is a "DepthNoBottomFound", has a
 * qualityOfVerticalMeasurement of 3, 4, 5, 8 or 9 or a status of 18, or when
 * the multipoint's spatial quality (its first "SpatialAssociation" /
 * "theQualityInformation" link to a "SpatialQuality" record) has a
 * qualityOfHorizontalMeasurement other than 1, 10 or 11; it is swept when
 * the techniqueOfVerticalMeasurement is 4 or 18. The first feature in file
 * order that uses a multipoint speaks for it.
 */
class SoundingMarks
{
  public:
    struct Marks
    {
      ScaleBand band;
      bool lowAccuracy = false;
      bool swept = false;
    };

    //! With \a ignoreScaleMinimum the bands have no minimum, as the rules give none then.
    SoundingMarks( const VeskS101Dataset &dataset, bool ignoreScaleMinimum );

    //! The marks of the soundings of multipoint \a multiPointId; none for a multipoint no feature uses.
    Marks of( int multiPointId ) const { return mMarks.value( multiPointId ); }

    /**
     * The catalogue's symbols of \a marks, in the order the rule draws them (the swept mark, then
     * the ring): of the shoal soundings ("SOUNDSB1", "SOUNDSC3") when \a shoal, else of the deep
     * ones ("SOUNDGB1", "SOUNDGC2").
     */
    static QStringList symbols( const Marks &marks, bool shoal );

  private:
    QHash<int, Marks> mMarks;
};
