#pragma once

#include <QList>
#include <QtGlobal>

#include <memory>
#include <string>
#include <vector>

// Shared by the record classes: a field object is created and parsed at once, and the
// parse result travels back so that the data record can count fields that did not read whole.

//! Creates a field in \a slot, replacing the one before, and parses it.
template<class Field, class... Factors>
bool replaceField( std::unique_ptr<Field> &slot, const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag, Factors... factors )
{
  slot = std::make_unique<Field>( fieldTag, factors... );
  return slot->parse( fieldBytes, fieldLength );
}

//! Creates a field at the end of \a list and parses it.
template<class Field, class... Factors>
bool appendField( std::vector<std::unique_ptr<Field>> &list, const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag, Factors... factors )
{
  list.push_back( std::make_unique<Field>( fieldTag, factors... ) );
  return list.back()->parse( fieldBytes, fieldLength );
}

//! Appends \a text without copying its characters: QList in Qt 5 only copies in.
inline void appendText( QList<std::string> &list, std::string &&text )
{
  list.append( std::string() );
  list.last().swap( text );
}
