#pragma once

#include <QByteArray>
#include <QList>

#include <functional>

struct Iso8211Field;

// S-101 files that parse but are broken the way damaged or hostile cells are: small hand-built
// cells, and the same faults written into a copy of a real cell. The feature type names are the
// catalogue's, so that the real rules portray them.
namespace BrokenCells
{
//! A small sound cell: a depth area with a sounding in it, a land area, a coastline along a composite curve.
QByteArray sound();

//! The sound cell with one more composite curve whose \a entries parts all name itself, under a coastline.
QByteArray selfContainingComposite( int entries );

//! Composite curves 20 and 21 that contain each other, under a coastline.
QByteArray compositeCycle();

//! Composite curves 20 to 20 + length - 1, each curve 5 and the next, the last curve 6 and composite 20 again.
QByteArray compositeChain( int length );

//! The sound cell with every reference (geometry, parts, information, features) to a record that is not there.
QByteArray everyReferenceMissing();

//! The sound cell with \a count more point features that all have the same identifier.
QByteArray duplicateFeatureIds( int count );

//! Surfaces whose every coordinate is the largest the file can hold, \a count of them over one box.
QByteArray degenerateSurfaces( int count );

//! A land area whose ring crosses itself, with a depth area inside it.
QByteArray selfIntersectingRing();

/**
 * The sound cell with one of each piece of geometry that cannot be built: a curve of one point that
 * bounds nothing, a depth area whose ring names a curve that is not there, a landmark at a point
 * without coordinates, and a landmark whose type code the cell's type list does not name.
 */
QByteArray unbuiltGeometry();

/**
 * A copy of the ISO/IEC 8211 file \a cell whose data records pass through \a edit: it gets the
 * fields of each record (the record identifier field, such as FRID, first) and may change them.
 * The descriptive record is kept as it is.
 */
QByteArray rewriteRecords( const QByteArray &cell, const std::function<void( QList<Iso8211Field> &fields )> &edit );
//! As rewriteRecords(), with the fields of every data record at once, so that records can be added, removed or moved.
QByteArray rewriteRecordList( const QByteArray &cell, const std::function<void( QList<QList<Iso8211Field>> &records )> &edit );

//! \a cell with its first composite curve made of \a entries references to itself.
QByteArray withSelfContainingComposite( const QByteArray &cell, int entries );

//! \a cell with every record reference (SPAS, CUCO, RIAS, PTAS, MASK, THAS, INAS, FASC) moved past the records.
QByteArray withEveryReferenceMissing( const QByteArray &cell );

/**
 * The start of each kind of record of \a cell, about \a maxBytes in all, with the counts its DSSI
 * declares set to 0: a small cell of real geometry and attributes whose references mostly lead
 * to records left out.
 */
QByteArray excerpt( const QByteArray &cell, int maxBytes );

//! \a cell with every integer coordinate (C2IT, C2IL, C3IL) at the largest value the file can hold.
QByteArray withEveryCoordinateAtMaximum( const QByteArray &cell );

//! \a cell with one bit flipped in the x of a middle point of its \a nth curve with three points or more.
QByteArray withOneCoordinateFlipped( const QByteArray &cell, int nth = 0 );

//! \a cell with the product specification (PRSP), application profile (PROF) and dataset name (DSNM) of its DSID replaced.
QByteArray withIdentification( const QByteArray &cell, const QByteArray &product, const QByteArray &profile, const QByteArray &datasetName );

//! \a cell with the Z multiplication factor (CMFZ) of its DSSI set to \a cmfz.
QByteArray withZFactor( const QByteArray &cell, quint32 cmfz );
//! \a cell with the coordinate list of its \a nth curve (C2IL, counted from 0) cut to its first \a keep points.
QByteArray withCurveCutShort( const QByteArray &cell, int nth, int keep );
//! \a cell with the Z of the first sounding of its first multipoint (C3IL) set to \a z.
QByteArray withFirstSoundingDepth( const QByteArray &cell, qint32 z );
//! \a cell with the entries of the first ATTR field of feature \a featureId each naming the next as its parent, the last the first.
QByteArray withAttributeParentCycle( const QByteArray &cell, quint32 featureId );

// Fields the reader cannot use as they stand; the record is named by its identifier field's tag and its RCID.
//! \a cell with the fields \a tag of the record (\a recordTag, \a id) renamed \a newTag.
QByteArray withFieldRenamed( const QByteArray &cell, const QByteArray &recordTag, quint32 id, const QByteArray &tag, const QByteArray &newTag );
//! \a cell with the fields \a tag of the record (\a recordTag, \a id) short of \a bytes before their terminator.
QByteArray withFieldCutShort( const QByteArray &cell, const QByteArray &recordTag, quint32 id, const QByteArray &tag, int bytes );
//! \a cell with the first field \a tag of the record (\a recordTag, \a id) followed by a copy of it that \a change has changed.
QByteArray withFieldRepeated( const QByteArray &cell, const QByteArray &recordTag, quint32 id, const QByteArray &tag,
                              const std::function<void( QByteArray &bytes )> &change );
//! \a cell whose record (\a recordTag, \a id) ends before the bytes of its last field, which its directory still lists.
QByteArray withLastFieldBeyondRecord( const QByteArray &cell, const QByteArray &recordTag, quint32 id );
//! \a cell with a copy of its DSID record after it, whose DSSI gives the factors \a cmfx and \a cmfy.
QByteArray withSecondDsidRecord( const QByteArray &cell, quint32 cmfx, quint32 cmfy );
//! \a cell with a copy of the feature record \a featureId, as feature \a newId, after its last record.
QByteArray withFeatureAppended( const QByteArray &cell, quint32 featureId, quint32 newId );
//! \a cell with the first reference of the composite curve (CUCO) or feature (SPAS) \a recordId given \a times in its place.
QByteArray withFirstReferenceRepeated( const QByteArray &cell, const QByteArray &recordTag, quint32 recordId, int times );
//! \a cell with the exterior ring references of surface \a surfaceId given once more, as an interior ring.
QByteArray withOuterRingAlsoInner( const QByteArray &cell, quint32 surfaceId );
//! \a cell with the value of the first attribute entry of feature \a featureId whose code is \a natc set to \a value.
QByteArray withAttributeValue( const QByteArray &cell, quint32 featureId, quint16 natc, const QByteArray &value );
} // namespace BrokenCells
