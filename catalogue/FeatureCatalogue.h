#pragma once

#include "catalogue/FeatureCatalogueTypes.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

class QByteArray;
class QXmlStreamReader;

/**
 * The S-100 Feature Catalogue of S-101, read from its XML file.
 *
 * There is one process-wide catalogue (instance(), loadGlobal()), which the
 * window loads at start-up and only reads afterwards, so the lookups take no
 * lock. The libraries never reach it: the parse and the portrayal engine are
 * handed the catalogue they use. Tools and tests make their own objects.
 */
class FeatureCatalogue
{
  public:
    FeatureCatalogue() = default;
    FeatureCatalogue( const FeatureCatalogue & ) = delete;
    FeatureCatalogue &operator=( const FeatureCatalogue & ) = delete;

    //! The global catalogue when a load has succeeded, otherwise null. Not owned by the caller.
    static FeatureCatalogue *instance();

    //! Loads the global catalogue under its mutex.
    static bool loadGlobal( const QString &path, QString &error );

    //! The catalogue file under \a folder (the application folder, or the IHO data folder) where the program reads it.
    static QString pathIn( const QString &folder );

    /**
     * Reads the catalogue from \a path, replacing whatever was loaded before.
     * On failure \a error holds the message; on success it is cleared.
     */
    bool load( const QString &path, QString &error );

    //! As load(), from the bytes of a catalogue file.
    bool loadBytes( const QByteArray &bytes, QString &error );

    //! True after a successful load.
    bool isLoaded() const { return loaded; }

    // Lookups: on a hit they copy the record to the out-parameter and return true;
    // on a miss they leave it untouched. Keys compare case-sensitively.
    bool findSimpleAttributeByAlias( const QString &alias, SimpleAttribute &out ) const;
    bool findSimpleAttributeByCode( const QString &code, SimpleAttribute &out ) const;
    bool findComplexAttribute( const QString &code, ComplexAttribute &out ) const;
    bool findListedValueByAlias( const QString &attributeAlias, const QString &valueCode, ListedValue &out ) const;
    bool findListedValueByCode( const QString &attributeCode, const QString &valueCode, ListedValue &out ) const;

    // Listings, in the tables' (undefined) iteration order.
    QList<SimpleAttribute> simpleAttributes() const;
    QList<ComplexAttribute> complexAttributes() const;
    QList<FeatureType> featureTypes() const;

    // The tables, filled by load() and read-only afterwards.
    QHash<QString, SimpleAttribute> simpleAttributesByAlias;
    QHash<QString, SimpleAttribute> simpleAttributesByCode;
    QHash<QString, FeatureType> featureTypesByAlias;
    QHash<QString, FeatureType> featureTypesByCode;
    QHash<QString, ComplexAttribute> complexAttributesByCode;
    QHash<QString, InformationType> informationTypesByCode;
    QHash<QString, Role> rolesByCode;
    QHash<QString, AssociationType> featureAssociationsByCode;
    QHash<QString, AssociationType> informationAssociationsByCode;

  private:
    void clearTables();
    //! The body of the loads, from a reader on the start of the document.
    bool read( QXmlStreamReader &xml, QString &error );

    void readSimpleAttribute( QXmlStreamReader &xml );
    void readComplexAttribute( QXmlStreamReader &xml );
    void readRole( QXmlStreamReader &xml );
    void readAssociation( QXmlStreamReader &xml, QHash<QString, AssociationType> &table );
    void readInformationType( QXmlStreamReader &xml );
    void readFeatureType( QXmlStreamReader &xml );

    static AttributeBinding readAttributeBinding( QXmlStreamReader &xml );
    static AssociationBinding readFeatureBinding( QXmlStreamReader &xml );
    static AssociationBinding readInformationBinding( QXmlStreamReader &xml );
    static Multiplicity readMultiplicity( QXmlStreamReader &xml );
    static quint8 primitiveBit( const QString &primitive );

    bool loaded = false;

    //! Guards the global catalogue during a load and while instance() reads its state.
    static QMutex mutex;
};
