/*
 * Decides, for each multipoint that a feature refers to, its scale band and whether its soundings
 * are marked as swept or of low accuracy. The constructor walks the features and stores one entry
 * per multipoint id, turning to the dataset's spatial quality records when the feature's own
 * attributes do not settle the accuracy. The stored marks are later turned into symbol names,
 * whose prefix depends on whether the sounding is a shoal.
 */
#include "renderer/SoundingMarks.h"

#include "portrayal/rules/AttributeNames.h"
#include "portrayal/rules/DatasetAssociations.h"
#include "portrayal/rules/FeatureScaleLimits.h"
#include "s101/S101DataRecord.h"
#include "s101/S101RecordNames.h"
#include "s101/VeskS101Dataset.h"

#include <algorithm>

namespace
{
//! True when a value of the attribute \a name reads as one of \a wanted.
bool anyValueIn( const S101Feature &feature, QLatin1String name, std::initializer_list<int> wanted )
{
  for ( const FeatureAttribute &attribute : feature.attributes )
  {
    if ( !isAttributeNamed( attribute.name, name ) )
      continue;
    bool ok = false;
    // Text that is not a whole decimal number is skipped, and later values of the same attribute
    // are still tried.
    const int value = attribute.value.toInt( &ok, 10 );
    if ( ok && std::find( wanted.begin(), wanted.end(), value ) != wanted.end() )
      return true;
  }
  return false;
}

/**
 * Multipoint id -> qualityOfHorizontalMeasurement of its spatial quality record, for the
 * multipoints that have one with that attribute.
 */
QHash<int, int> horizontalQualities( const VeskS101Dataset &dataset )
{
  const QHash<quint16, QString> types = DatasetAssociations::codeNames( dataset.dsid, "ITCS" );
  const QHash<quint16, QString> attributes = DatasetAssociations::codeNames( dataset.dsid, "ATCS" );
  const QHash<quint16, QString> associations = DatasetAssociations::codeNames( dataset.dsid, "IACS" );
  const QHash<quint16, QString> roles = DatasetAssociations::codeNames( dataset.dsid, "ARCS" );

  // Spatial quality record id -> its quality (-1 without one); a repeated id: the later record.
  QHash<quint32, int> qualities;
  for ( const std::unique_ptr<S101DataRecord> &record : dataset.records )
  {
    if ( !record )
      continue;
    for ( const std::unique_ptr<IridRecord> &irid : record->irids )
    {
      if ( !irid || types.value( irid->nitc ) != QLatin1String( "SpatialQuality" ) )
        continue;
      int quality = -1;
      for ( const std::unique_ptr<AttrField> &field : irid->attrFields )
      {
        if ( !field || quality >= 0 )
          continue;
        // The three lists are read in parallel by index, so the shortest one sets how far it is
        // safe to go.
        const int n = std::min( { field->natc.size(), field->paix.size(), field->atvl.size() } );
        for ( int i = 0; i < n && quality < 0; ++i )
        {
          if ( field->paix.at( i ) != 0 || !isAttributeNamed( attributes.value( field->natc.at( i ) ), QLatin1String( "qualityofhorizontalmeasurement" ) ) )
            continue;
          bool ok = false;
          const int value = QString::fromStdString( field->atvl.at( i ) ).toInt( &ok, 10 );
          // A value that does not parse leaves the quality at -1, and the search goes on with the
          // next entry.
          if ( ok )
            quality = value;
        }
      }
      qualities.insert( irid->rcid, quality );
    }
  }
  // Without quality records no association can lead to one, so the second pass over the dataset is
  // spared.
  if ( qualities.isEmpty() )
    return {};

  QHash<int, int> byMultiPoint;
  for ( const std::unique_ptr<S101DataRecord> &record : dataset.records )
  {
    if ( !record )
      continue;
    for ( const std::unique_ptr<MridRecord> &mrid : record->mrids )
    {
      // A multipoint id that already has a quality keeps it; a repeated id whose earlier record
      // gave none is still examined.
      if ( !mrid || byMultiPoint.contains( static_cast<int>( mrid->rcid ) ) )
        continue;
      for ( const std::unique_ptr<AssociationField> &field : mrid->inasFields )
      {
        if ( !field || field->rrnm != S101RecordName::Information || associations.value( field->niac ) != QLatin1String( "SpatialAssociation" )
             || roles.value( field->narc ) != QLatin1String( "theQualityInformation" ) )
          continue;
        const auto quality = qualities.constFind( field->rrid );
        // A reference to an absent quality record does not end the search, whereas one to a record
        // without a usable value does, through the break below.
        if ( quality == qualities.constEnd() )
          continue;
        if ( quality.value() >= 0 )
          byMultiPoint.insert( static_cast<int>( mrid->rcid ), quality.value() );
        break;
      }
    }
  }
  return byMultiPoint;
}
} // namespace

SoundingMarks::SoundingMarks( const VeskS101Dataset &dataset, bool ignoreScaleMinimum )
{
  QHash<int, int> qualities;
  bool qualitiesRead = false;
  for ( const S101Feature &feature : dataset.features )
  {
    for ( const SpatialAssociation &association : feature.spatialAssociations )
    {
      // The first feature that refers to a multipoint decides its marks; later features sharing it
      // change nothing.
      if ( association.kind != PrimitiveKind::MultiPoint || mMarks.contains( association.recordId ) )
        continue;
      Marks marks;
      const FeatureScaleLimits limits( feature );
      // INT_MIN stands for a limit that is not set. It becomes 0, which leaves that side of the
      // band open, as does ignoring the scale minimum; the maximum still applies then.
      marks.band = ScaleBand( limits.minimum == INT_MIN || ignoreScaleMinimum ? 0 : limits.minimum,
                              limits.maximum == INT_MIN ? 0 : limits.maximum );
      marks.swept = anyValueIn( feature, QLatin1String( "techniqueofverticalmeasurement" ), { 4, 18 } );
      marks.lowAccuracy = feature.typeName == QLatin1String( "DepthNoBottomFound" )
                          || anyValueIn( feature, QLatin1String( "qualityofverticalmeasurement" ), { 3, 4, 5, 8, 9 } )
                          || anyValueIn( feature, QLatin1String( "status" ), { 18 } );
      if ( !marks.lowAccuracy )
      {
        // Read once, and only when a feature needs it.
        if ( !qualitiesRead )
          qualities = horizontalQualities( dataset );
        // Set even when the result is empty, or a dataset without qualities would be scanned again
        // for each multipoint.
        qualitiesRead = true;
        const auto quality = qualities.constFind( association.recordId );
        // A multipoint without a recorded quality is not marked. With one, the values 1, 10 and 11
        // leave it unmarked and others mark it: 4 gives low accuracy, 10 does not.
        marks.lowAccuracy = quality != qualities.constEnd() && quality.value() != 1 && quality.value() != 10 && quality.value() != 11;
      }
      mMarks.insert( association.recordId, marks );
    }
  }
}

// The two marks are independent, so the list holds none, one or both, swept first. With both set,
// a shoal gives SOUNDSB1 and SOUNDSC3, another sounding SOUNDGB1 and SOUNDGC2; the low accuracy
// suffix changes with the prefix.
QStringList SoundingMarks::symbols( const Marks &marks, bool shoal )
{
  const QString prefix = shoal ? QStringLiteral( "SOUNDS" ) : QStringLiteral( "SOUNDG" );
  QStringList names;
  if ( marks.swept )
    names << prefix + QStringLiteral( "B1" );
  if ( marks.lowAccuracy )
    names << prefix + ( shoal ? QStringLiteral( "C3" ) : QStringLiteral( "C2" ) );
  return names;
}
