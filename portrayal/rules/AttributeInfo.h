#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class FeatureCatalogue;

/**
 * The Feature Catalogue condensed into the lookups that the Lua feature table needs:
 * aliases to codes, value types, multi-valued and private bindings, light feature
 * types, and which complex attributes bind which sub-attributes.
 *
 * Built once from the loaded catalogue and only read afterwards. Without a loaded
 * catalogue it stays unloaded and answers false to every question.
 */
class AttributeInfo
{
  public:
    AttributeInfo() = default;

    //! Builds the index from \a catalogue; a null or unloaded catalogue gives an unloaded index.
    explicit AttributeInfo( const FeatureCatalogue *catalogue );

    bool isBoolean( const QString &code ) const { return hasValueType( code, QStringLiteral( "boolean" ) ); }
    bool isReal( const QString &code ) const { return hasValueType( code, QStringLiteral( "real" ) ); }
    bool isText( const QString &code ) const { return hasValueType( code, QStringLiteral( "text" ) ); }
    bool isMultiValued( const QString &code ) const { return loaded && multiValuedAttributes.contains( code ); }

    /**
     * Whether \a featureType binds the attribute \a code (simple or complex) more than once. A type
     * that binds the code answers for itself (categoryOfCable is a list on CableArea but one value
     * on CableSubmarine, whose rule compares it with ==); otherwise whether any type does.
     */
    bool isMultiValuedFor( const QString &featureType, const QString &code ) const;

    //! Whether the catalogue defines \a code as a simple or complex attribute.
    bool knows( const QString &code ) const { return loaded && ( valueTypes.contains( code ) || complexCodes.contains( code ) ); }

    //! Whether the complex attribute \a complexCode binds the sub-attribute \a code.
    bool bindsSubAttribute( const QString &complexCode, const QString &code ) const;

    //! Whether the complex attribute \a complexCode binds \a code more than once.
    bool isMultiValuedSubAttribute( const QString &complexCode, const QString &code ) const;

    /**
     * UTF-8 codes of the attributes a feature of \a featureType holds as an empty table when it
     * lacks them: those the type binds more than once, then the other multi-valued ones that are
     * not real, unless the type binds them once.
     */
    const QList<QByteArray> &emptyTableCodesFor( const QString &featureType ) const;

    //! The catalogue's value type of a simple attribute, empty when unknown or unloaded.
    QString valueType( const QString &code ) const { return loaded ? valueTypes.value( code ) : QString(); }

    //! Upper-cased alias -> code of the simple attribute.
    QHash<QString, QString> codeByAlias;
    QHash<QString, QString> valueTypes;
    QSet<QString> complexCodes;
    QSet<QString> multiValuedAttributes;
    QSet<QString> multiValuedComplexAttributes;
    QSet<QString> privateAttributes;
    QSet<QString> lightFeatureTypes;
    //! Sub-attribute code -> code of a complex attribute that binds it.
    QHash<QString, QString> parentComplex;
    //! Complex attribute code -> its sub-attribute codes, each once, in binding order.
    QHash<QString, QStringList> subAttributes;
    QHash<QString, QSet<QString>> multiValuedSubAttributes;
    //! Feature type code -> the codes it binds -> whether that binding is multi-valued.
    QHash<QString, QHash<QString, bool>> typeBindings;
    bool loaded = false;

    // Derived once for the feature table, sorted so every feature is built the same way.
    //! The multi-valued complex attribute codes.
    QStringList sortedMultiValuedComplex;
    //! UTF-8 codes of the multi-valued attributes that are not real, then of the multi-valued complex ones.
    QList<QByteArray> emptyTableCodes;
    //! emptyTableCodesFor() of each feature type of the catalogue.
    QHash<QString, QList<QByteArray>> emptyTableCodesByType;

    /**
     * Derives the two lookups below from the fields above; the constructor calls it, an index
     * filled by hand calls it when filled.
     */
    void deriveFeatureTableLookups();
    //! Name as a dataset gives it -> canonicalAttributeCode() of it, for every code and upper-cased alias.
    QHash<QString, QString> codeByName;
    //! Sub-attribute code -> positions in sortedMultiValuedComplex of the complex attributes that bind it, ascending.
    QHash<QString, QList<int>> rebuiltComplexBySub;

  private:
    bool hasValueType( const QString &code, const QString &type ) const;
};

//! The attribute code that \a name stands for when it is a known alias (any case); otherwise \a name.
QString canonicalAttributeCode( const QString &name, const AttributeInfo *index );
