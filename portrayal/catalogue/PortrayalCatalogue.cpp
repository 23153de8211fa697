/*
 * Parses the catalogue index into lookup tables and lists that say which files the catalogue holds
 * and which display modes show each viewing group. Both loads go through read(), which resets all
 * members, reads each block that is a direct child of the root, and then judges the result by the
 * symbols, line styles and area fills alone. Symbols, line styles and area fills are keyed by id,
 * whereas colour profiles, rule files and viewing groups keep index order, because the first entry
 * can matter there.
 */
#include "portrayal/catalogue/PortrayalCatalogue.h"

#include "portrayal/catalogue/CatalogueXml.h"

#include <QDir>
#include <QDomDocument>
#include <QDomNodeList>
#include <QSet>

namespace
{
// Items keyed by id; a missing file name falls back to the id with the given suffix,
// and a later item with the same id replaces the earlier one.
void readKeyedItems( const QDomElement &block, const QString &itemName, const QString &suffix,
                     QHash<QString, CatalogueItem> &table )
{
  // Finds the items at any depth below the block, not just its direct children.
  const QDomNodeList items = block.elementsByTagName( itemName );
  for ( int i = 0; i < items.count(); ++i )
  {
    const QDomElement item = items.item( i ).toElement();
    CatalogueItem entry;
    entry.id = item.attribute( QStringLiteral( "id" ) );
    if ( entry.id.isEmpty() )
      continue;
    entry.fileName = CatalogueXml::childText( item, QStringLiteral( "fileName" ) );
    // With the suffix ".svg", an item "ABC" without a file name becomes "ABC.svg".
    if ( entry.fileName.isEmpty() )
      entry.fileName = entry.id + suffix;
    table.insert( entry.id, entry );
  }
}

//! The texts of the direct children named \a name.
QStringList childTexts( const QDomElement &parent, const QString &name )
{
  // Texts are trimmed and kept in document order; empty and repeated ones stay in the list.
  QStringList texts;
  for ( QDomElement child = parent.firstChildElement( name ); !child.isNull(); child = child.nextSiblingElement( name ) )
    texts << child.text().trimmed();
  return texts;
}

//! The name in an item's description, else the description's own text.
QString describedName( const QDomElement &item )
{
  // Each missing element yields a null element with empty text, so an item without a description
  // gives an empty name and needs no special case.
  const QDomElement description = item.firstChildElement( QStringLiteral( "description" ) );
  const QString name = description.firstChildElement( QStringLiteral( "name" ) ).text().trimmed();
  return name.isEmpty() ? description.firstChildElement( QStringLiteral( "description" ) ).text().trimmed() : name;
}
}

QString PortrayalCatalogue::folderIn( const QString &folder )
{
  // Only joins the path; whether the folder exists is not checked.
  return QDir( folder ).filePath( QStringLiteral( "S-101PC/PortrayalCatalog" ) );
}

bool PortrayalCatalogue::load( const QString &path )
{
  QDomDocument document;
  return read( CatalogueXml::readRoot( path, document ) );
}

bool PortrayalCatalogue::loadBytes( const QByteArray &bytes )
{
  QDomDocument document;
  return read( CatalogueXml::parseRoot( bytes, document ) );
}

bool PortrayalCatalogue::read( const QDomElement &root )
{
  // The reset comes before the null check so that a failed load can't leave entries of an earlier
  // catalogue behind.
  loaded = false;
  productId.clear();
  version.clear();
  symbols.clear();
  lineStyles.clear();
  areaFills.clear();
  colorProfiles.clear();
  ruleFiles.clear();
  viewingGroups.clear();
  // The trailing slashes are needed: colorProfilePath() and mainRulePath() append the file name
  // directly to the folder.
  symbolsDir = QStringLiteral( "Symbols/" );
  lineStylesDir = QStringLiteral( "LineStyles/" );
  areaFillsDir = QStringLiteral( "AreaFills/" );
  colorProfilesDir = QStringLiteral( "ColorProfiles/" );
  rulesDir = QStringLiteral( "Rules/" );

  if ( root.isNull() )
    return false;

  productId = root.attribute( QStringLiteral( "productId" ) );
  version = root.attribute( QStringLiteral( "version" ) );

  QDomElement block = root.firstChildElement( QStringLiteral( "colorProfiles" ) );
  if ( !block.isNull() )
    readColorProfiles( block );
  block = root.firstChildElement( QStringLiteral( "symbols" ) );
  if ( !block.isNull() )
    readSymbols( block );
  block = root.firstChildElement( QStringLiteral( "lineStyles" ) );
  if ( !block.isNull() )
    readLineStyles( block );
  block = root.firstChildElement( QStringLiteral( "areaFills" ) );
  if ( !block.isNull() )
    readAreaFills( block );
  block = root.firstChildElement( QStringLiteral( "rules" ) );
  if ( !block.isNull() )
    readRuleFiles( block );
  // Gets the root rather than one block, because it combines three sibling blocks:
  // viewingGroupLayers, displayModes and viewingGroups.
  readViewingGroups( root );

  // Colour profiles, rule files and viewing groups do not count. An index that lists only those
  // gives false and leaves loaded unset, though the lists already read stay filled.
  if ( symbols.isEmpty() && lineStyles.isEmpty() && areaFills.isEmpty() )
    return false;
  loaded = true;
  return true;
}

QString PortrayalCatalogue::colorProfilePath() const
{
  if ( colorProfiles.isEmpty() )
    return QString();
  return colorProfilesDir + colorProfiles.first().fileName;
}

QString PortrayalCatalogue::mainRulePath() const
{
  if ( ruleFiles.isEmpty() )
    return QString();
  // The first entry in index order that passes any of the three tests wins; the tests are not
  // ranked against each other. With "a" (a.lua) followed by "b" (b.lua, TopLevelTemplate) the
  // result is "Rules/b.lua". If no entry matches, the first rule file is used.
  for ( const RuleFileEntry &entry : ruleFiles )
  {
    if ( entry.id == QLatin1String( "main" ) || entry.fileName == QLatin1String( "main.lua" )
         || entry.ruleType == QLatin1String( "TopLevelTemplate" ) )
      return rulesDir + entry.fileName;
  }
  return rulesDir + ruleFiles.first().fileName;
}

bool PortrayalCatalogue::readColorProfiles( const QDomElement &block )
{
  const QDomNodeList items = block.elementsByTagName( QStringLiteral( "colorProfile" ) );
  for ( int i = 0; i < items.count(); ++i )
  {
    const QDomElement item = items.item( i ).toElement();
    CatalogueItem entry;
    entry.id = item.attribute( QStringLiteral( "id" ) );
    entry.fileName = CatalogueXml::childText( item, QStringLiteral( "fileName" ) );
    // The file name is required and has no fallback here, but an empty id is accepted, since
    // profiles are picked by position.
    if ( !entry.fileName.isEmpty() )
      colorProfiles.append( entry );
  }
  return !colorProfiles.isEmpty();
}

bool PortrayalCatalogue::readSymbols( const QDomElement &block )
{
  readKeyedItems( block, QStringLiteral( "symbol" ), QStringLiteral( ".svg" ), symbols );
  return !symbols.isEmpty();
}

bool PortrayalCatalogue::readLineStyles( const QDomElement &block )
{
  readKeyedItems( block, QStringLiteral( "lineStyle" ), QStringLiteral( ".xml" ), lineStyles );
  return !lineStyles.isEmpty();
}

bool PortrayalCatalogue::readAreaFills( const QDomElement &block )
{
  readKeyedItems( block, QStringLiteral( "areaFill" ), QStringLiteral( ".xml" ), areaFills );
  return !areaFills.isEmpty();
}

bool PortrayalCatalogue::readRuleFiles( const QDomElement &block )
{
  const QDomNodeList items = block.elementsByTagName( QStringLiteral( "ruleFile" ) );
  for ( int i = 0; i < items.count(); ++i )
  {
    const QDomElement item = items.item( i ).toElement();
    RuleFileEntry entry;
    entry.id = item.attribute( QStringLiteral( "id" ) );
    entry.fileName = CatalogueXml::childText( item, QStringLiteral( "fileName" ) );
    entry.ruleType = CatalogueXml::childText( item, QStringLiteral( "ruleType" ) );
    // Both id and file name are required; the rule type may be empty, as mainRulePath() can also
    // recognise the entry by the other two.
    if ( !entry.id.isEmpty() && !entry.fileName.isEmpty() )
      ruleFiles.append( entry );
  }
  return !ruleFiles.isEmpty();
}

// The index links modes to layers and layers to groups, so the modes of a group are found by
// joining the two. If mode "Base" lists layer "1" and layer "1" lists groups "10" and "20", both
// groups get "Base".
void PortrayalCatalogue::readViewingGroups( const QDomElement &root )
{
  const QString groupTag = QStringLiteral( "viewingGroup" );
  QHash<QString, QStringList> groupsOfLayer;
  const QDomElement layers = root.firstChildElement( QStringLiteral( "viewingGroupLayers" ) );
  for ( QDomElement layer = layers.firstChildElement( QStringLiteral( "viewingGroupLayer" ) ); !layer.isNull();
        layer = layer.nextSiblingElement( QStringLiteral( "viewingGroupLayer" ) ) )
    groupsOfLayer.insert( layer.attribute( QStringLiteral( "id" ) ), childTexts( layer, groupTag ) );

  QHash<QString, QStringList> modesOfGroup;
  const QDomElement modes = root.firstChildElement( QStringLiteral( "displayModes" ) );
  for ( QDomElement mode = modes.firstChildElement( QStringLiteral( "displayMode" ) ); !mode.isNull();
        mode = mode.nextSiblingElement( QStringLiteral( "displayMode" ) ) )
  {
    const QString modeName = describedName( mode );
    for ( const QString &layer : childTexts( mode, QStringLiteral( "viewingGroupLayer" ) ) )
    {
      // A layer id that was not declared gives an empty list and adds nothing.
      for ( const QString &group : groupsOfLayer.value( layer ) )
      {
        QStringList &names = modesOfGroup[group];
        // Two layers of one mode may hold the same group; the check keeps the mode's name from
        // appearing twice.
        if ( !names.contains( modeName ) )
          names << modeName;
      }
    }
  }

  QSet<QString> seen;
  const QDomElement groups = root.firstChildElement( QStringLiteral( "viewingGroups" ) );
  for ( QDomElement item = groups.firstChildElement( groupTag ); !item.isNull(); item = item.nextSiblingElement( groupTag ) )
  {
    CatalogueViewingGroup group;
    // Trimmed like the group texts from childTexts(), so that the lookup in modesOfGroup matches.
    group.id = item.attribute( QStringLiteral( "id" ) ).trimmed();
    // The first declaration of an id wins here, the reverse of readKeyedItems(), where the last
    // one does.
    if ( group.id.isEmpty() || seen.contains( group.id ) )
      continue;
    seen.insert( group.id );
    group.name = describedName( item );
    // A group that no display mode reaches is still listed, with an empty list of modes.
    group.displayModes = modesOfGroup.value( group.id );
    viewingGroups.append( group );
  }
}
