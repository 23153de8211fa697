#pragma once

#include "s101/S101FieldUse.h"

#include <QList>
#include <QtGlobal>

#include <memory>
#include <string>
#include <vector>

// Shared by the record classes: a field object is created and parsed at once, and what became of
// the field travels back so that the data record can count what it did not use as the data says.

//! Creates a field in the empty \a slot and parses it; a slot already filled keeps its field.
template<class Field, class... Factors>
FieldUse setSingleField( std::unique_ptr<Field> &slot, const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag, Factors... factors )
{
  if ( slot )
    return FieldUse::Repeated;
  slot = std::make_unique<Field>( fieldTag, factors... );
  return fieldUse( slot->parse( fieldBytes, fieldLength ) );
}

//! Creates a field at the end of \a list and parses it.
template<class Field, class... Factors>
FieldUse appendField( std::vector<std::unique_ptr<Field>> &list, const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag, Factors... factors )
{
  list.push_back( std::make_unique<Field>( fieldTag, factors... ) );
  return fieldUse( list.back()->parse( fieldBytes, fieldLength ) );
}

//! Appends \a text without copying its characters: QList in Qt 5 only copies in.
inline void appendText( QList<std::string> &list, std::string &&text )
{
  list.append( std::string() );
  list.last().swap( text );
}
