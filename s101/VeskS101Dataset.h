#pragma once

#include "s101/DatasetFileFormat.h"
#include "s101/DatasetIntegrity.h"
#include "s101/Iso8211Directory.h"
#include "s101/Iso8211FieldDescription.h"
#include "s101/Iso8211Leader.h"
#include "s101/PrimitiveTable.h"
#include "s101/S101DataRecord.h"
#include "s101/S101Feature.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <vector>

//! How many records of each kind the data records hold, and how many of their fields were not used as they stand.
struct RecordCounts
{
  int dsid = 0;
  int csid = 0;
  int irid = 0;
  int prid = 0;
  int mrid = 0;
  int crid = 0;
  int ccid = 0;
  int srid = 0;
  int frid = 0;
  quint64 failedFields = 0;
  //! Fields left out: unknown or misplaced tags, entries beyond their record.
  quint64 skippedFields = 0;
  //! Fields given again where a record allows one, the first kept.
  quint64 repeatedFields = 0;
};

//! The records of one kind that the data records hold, against the number the DSSI declares.
struct DeclaredRecordCount
{
  const char *name;
  quint64 held;
  quint32 declared;
};

/**
 * One S-101 dataset read from an ISO/IEC 8211 file.
 *
 * The reader fills it in steps: readFile() (or fileBytes set from memory), checkIso8211Leader(),
 * splitRecords(), parseDdr() and parseDataRecords(); readRecords() runs the steps after the file
 * read in that order. A dataset is neither copied nor moved: the record objects are pointed into.
 */
class VeskS101Dataset
{
  public:
    VeskS101Dataset();
    virtual ~VeskS101Dataset();

    VeskS101Dataset( const VeskS101Dataset & ) = delete;
    VeskS101Dataset &operator=( const VeskS101Dataset & ) = delete;
    VeskS101Dataset( VeskS101Dataset && ) = delete;
    VeskS101Dataset &operator=( VeskS101Dataset && ) = delete;

    // Dataset model (VeskS101DatasetModel.cpp, VeskS101DatasetAssembly.cpp).

    /**
     * Reads the file and builds the model from it, the attributes' codes and value types resolved
     * through \a catalogue (left empty when it is null). On failure \a errorText holds the message
     * and the dataset is to be discarded; on success the file bytes are released.
     */
    bool parse( const QString &path, const FeatureCatalogue *catalogue, QString &errorText );
    //! As parse(), from bytes already in memory (benchmarks, fuzzing).
    bool parseBytes( std::vector<quint8> bytes, const FeatureCatalogue *catalogue, QString &errorText );

    //! The feature with this record identifier (the later one of a repeated identifier), or null.
    S101Feature *findFeature( int recordId );
    //! The first multipoint record with this identifier, in file order, or null.
    const MridRecord *findMultiPointRecord( int recordId ) const;

    // ISO/IEC 8211 reader (VeskS101DatasetRead.cpp).

    //! Reads the whole file into fileBytes; on failure \a reason, when given, says why.
    bool readFile( const QString &path, QString *reason = nullptr );
    //! Appends the end offset of each whole record and returns the bytes those records cover.
    quint32 splitRecords( QList<int> &recordEnds );
    //! Decodes the descriptive record (the first record) into its leader, directory and field descriptions.
    bool parseDdr( const QList<int> &recordEnds );
    bool parseDdrFields( const quint8 *ddrBytes, quint32 ddrLength );
    //! Decodes every data record after the descriptive record into a S101DataRecord.
    bool parseDataRecords( const QList<int> &recordEnds );
    bool parseDrLeader( const quint8 *drBytes, quint32 drLength );
    bool parseDrDirectory( const quint8 *drBytes, quint32 drLength );
    bool parseDrFields( const quint8 *drBytes, quint32 drLength );

    /**
     * Decodes fileBytes up to the data records: leader check, record split, descriptive record,
     * data records, stopping at the first failure with its message in \a errorText.
     */
    bool readRecords( QString &errorText );

    //! The records decoded so far, by kind.
    RecordCounts countRecords() const;

    /**
     * What the records fall short of the numbers that the first DSID record's structure
     * information (DSSI) declares, as "12 of 14 curve records, ..."; empty when nothing is
     * missing or there is no DSSI field.
     */
    QString missingDeclaredRecords() const;
    //! The records beyond the numbers that the first DSID record's DSSI declares; 0 without a DSSI field or when every count is 0.
    quint64 recordsBeyondDeclared() const;

    //! The held and declared counts of the seven record kinds that the DSSI counts; empty without a DSSI field.
    std::vector<DeclaredRecordCount> declaredRecordCounts() const;

    //! Forgets the file and everything decoded from it, so the dataset can read a file again.
    void resetReader();

    // Reader state.
    quint32 recordCursor = 0;
    quint32 cursor = 0;
    quint32 fileSize = 0;
    std::vector<quint8> fileBytes;
    std::unique_ptr<Iso8211Leader> ddrLeader;
    std::unique_ptr<Iso8211Directory> ddrDirectory;
    std::vector<std::unique_ptr<Iso8211FieldDescription>> ddrFieldDescriptions;
    std::vector<std::unique_ptr<Iso8211Leader>> drLeaders;
    std::vector<std::unique_ptr<Iso8211Directory>> drDirectories;
    std::vector<std::unique_ptr<S101DataRecord>> records;
    //! The DSID record of the first record that holds one: its factors go to every later data record.
    const DsidRecord *factorDsid = nullptr;

    // Model, built from the records by the assembly; read-only after a successful parse.
    //! The first record's DSID record; null when there is none.
    const DsidRecord *dsid = nullptr;
    //! Point records, then multipoint members.
    PrimitiveTable<PointPrimitive> points;
    PrimitiveTable<CurvePrimitive> curves;
    PrimitiveTable<SurfacePrimitive> surfaces;
    //! One per feature record with a non-zero identifier, in file order.
    std::vector<S101Feature> features;
    //! Composite-curve identifier -> identifiers of its direct curve parts, in reference order.
    QHash<int, QList<int>> compositeCurveParts;
    //! Feature record identifier -> position in features.
    QHash<int, int> featureIndex;
    //! What the parse found wrong with the records it assembled.
    DatasetIntegrity integrity;
    //! What the last parse took the file for; anything but S101 is a refusal, its reason the error text.
    DatasetFileCheck identification;

    /**
     * Set by a caller that parses on another thread and may give the parse up: once the flag is
     * true the parse stops at the next record and fails. Null: the parse always runs to its end.
     */
    const std::atomic<bool> *cancelFlag = nullptr;
    bool isCancelled() const { return cancelFlag && cancelFlag->load( std::memory_order_relaxed ); }

  private:
    //! Decodes fileBytes and assembles the model.
    bool parseLoadedBytes( const FeatureCatalogue *catalogue, QString &errorText );
    //! Frees the parts of the records that only the decoding and the assembly read.
    void releaseAssembledRecordParts();
};
