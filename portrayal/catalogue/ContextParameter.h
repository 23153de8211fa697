#pragma once

#include <QList>
#include <QString>

#include <cstdint>

class QXmlStreamReader;

//! Value type of a portrayal context parameter.
enum class ContextParameterType : std::int32_t
{
  Boolean = 0,
  Integer = 1,
  Real = 2,
  Text = 3,
  Date = 4,
  Other = 5,
};

//! Maps a type name of the catalogue ("Boolean", "Double", "String", ...) ignoring case and surrounding blanks.
ContextParameterType parseContextParameterType( const QString &name );

//! The display name of a type ("Boolean", "Integer", "Real", "Text", "Date", "Other").
QString contextParameterTypeName( ContextParameterType type );

//! Definition of one portrayal context parameter; the live values belong to the engine.
struct ContextParameter
{
  QString id;
  ContextParameterType type = ContextParameterType::Other;
  QString defaultValue;
};

//! The context parameters of the catalogue index, in document order.
class ContextParameterList
{
  public:
    //! Reads the first "context" element of the index file; false on an XML error or when no parameter has an id.
    bool load( const QString &path );

    void clear();

    QList<ContextParameter> parameters;

  private:
    void readParameter( QXmlStreamReader &reader );
};
