#pragma once

#include "s101/S101DatasetRecords.h"
#include "s101/S101FeatureRecords.h"
#include "s101/S101FieldUse.h"
#include "s101/S101SpatialRecords.h"

#include <QtGlobal>

#include <memory>
#include <string>
#include <vector>

/**
 * One ISO/IEC 8211 data record of an S-101 file: the multiplication factors in force for it and
 * the record objects built from its fields. The tag of the record's first field names its type.
 */
class S101DataRecord
{
  public:
    S101DataRecord( double cmfx, double cmfy, double cmfz );

    /**
     * Dispatches one field: the field whose tag equals \a recordTag starts the record object, any
     * other goes to that object. A second identifier field is left out, the first kept; fields of
     * unknown record types, and fields that arrive before any record object they could belong to,
     * are skipped. Each is counted by what became of it.
     */
    void addField( const std::string &recordTag, const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag );
    //! Counts a field by what became of it (the field of a directory entry beyond the record, say).
    void countField( FieldUse use );

    double cmfx = 0.0;
    double cmfy = 0.0;
    double cmfz = 0.0;
    std::unique_ptr<DsidRecord> dsid;
    std::unique_ptr<CsidRecord> csid;
    std::vector<std::unique_ptr<IridRecord>> irids;
    std::vector<std::unique_ptr<PridRecord>> prids;
    std::vector<std::unique_ptr<MridRecord>> mrids;
    std::vector<std::unique_ptr<CridRecord>> crids;
    std::vector<std::unique_ptr<CcidRecord>> ccids;
    std::vector<std::unique_ptr<SridRecord>> srids;
    std::vector<std::unique_ptr<FridRecord>> frids;

    //! Fields taken into record objects whose bytes did not read whole and exactly to their end.
    quint32 failedFields = 0;
    //! Fields left out: tags the record does not take, fields before their parent, entries beyond the record.
    quint32 skippedFields = 0;
    //! Fields given again where the record allows one; the first is kept.
    quint32 repeatedFields = 0;
};
