#pragma once

#include <QString>
#include <QVarLengthArray>

/**
 * A text in UTF-8 for the Lua API, optionally after a one-character prefix ("!"), ended by a NUL
 * that size() leaves out. Plain ASCII, as every catalogue code and most values are, is copied
 * without a heap allocation; the bytes are those of QString::toUtf8() in every case.
 */
class Utf8Text
{
  public:
    explicit Utf8Text( const QString &text, char prefix = 0 );

    const char *constData() const { return chars.constData(); }
    int size() const { return chars.size() - 1; }

  private:
    QVarLengthArray<char, 64> chars;
};
