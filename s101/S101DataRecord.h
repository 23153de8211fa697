#pragma once

#include "s101/S101DatasetRecords.h"
#include "s101/S101FeatureRecords.h"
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
     * Dispatches one field: a field whose tag equals \a recordTag starts a new record object,
     * any other goes to the newest record object of that type. Fields of unknown record types,
     * and fields that arrive before any record object they could belong to, are ignored.
     */
    void addField( const std::string &recordTag, const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag );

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
};
