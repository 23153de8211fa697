#pragma once

#include <QDomElement>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

//! One file listed by the catalogue index, relative to its sub-folder.
struct CatalogueItem
{
  QString id;
  QString fileName;
};

//! One Lua rule file listed by the catalogue index.
struct RuleFileEntry
{
  QString id;
  QString fileName;
  QString ruleType;
};

//! One viewing group that the catalogue index declares.
struct CatalogueViewingGroup
{
  QString id;
  //! Its name, else its description.
  QString name;
  //! The names of the display modes whose viewing-group layers hold it, in index order.
  QStringList displayModes;
};

/**
 * The index "portrayal_catalogue.xml" of the S-101 Portrayal Catalogue: which symbols,
 * line styles, area fills, colour profiles and rule files the catalogue holds.
 * Paths are relative to the catalogue folder; callers resolve them themselves.
 */
class PortrayalCatalogue
{
  public:
    //! The catalogue folder under \a folder (the application folder, or the IHO data folder) where the program reads it.
    static QString folderIn( const QString &folder );

    //! Reads the index file; true when it lists at least one symbol, line style or area fill.
    bool load( const QString &path );

    //! As load(), from the bytes of an index file.
    bool loadBytes( const QByteArray &bytes );

    //! The first colour profile's path relative to the catalogue folder, empty when none is listed.
    QString colorProfilePath() const;

    //! The rule file that starts the Lua rules, relative to the catalogue folder; empty without rule files.
    QString mainRulePath() const;

    bool loaded = false;
    QString productId;
    QString version;
    QString symbolsDir;
    QString lineStylesDir;
    QString areaFillsDir;
    QString colorProfilesDir;
    QString rulesDir;
    QHash<QString, CatalogueItem> symbols;
    QHash<QString, CatalogueItem> lineStyles;
    QHash<QString, CatalogueItem> areaFills;
    QList<CatalogueItem> colorProfiles;
    QList<RuleFileEntry> ruleFiles;
    //! In index order.
    QList<CatalogueViewingGroup> viewingGroups;

  private:
    //! The body of the loads: resets every member, then reads the index from its root element.
    bool read( const QDomElement &root );
    bool readColorProfiles( const QDomElement &block );
    bool readSymbols( const QDomElement &block );
    bool readLineStyles( const QDomElement &block );
    bool readAreaFills( const QDomElement &block );
    bool readRuleFiles( const QDomElement &block );
    void readViewingGroups( const QDomElement &root );
};
