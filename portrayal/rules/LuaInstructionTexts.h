#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstddef>

/**
 * The QString of each instruction string the rules leave, kept by the address of the Lua string
 * it came from. Lua keeps one copy of each distinct string, so the same buoy or depth area hands
 * back the same address feature after feature: its text is converted from UTF-8 once, and the
 * copies share it, which the instruction cache then compares at once.
 *
 * An address may be reused for another string once Lua frees the first, so a hit is checked
 * against the bytes kept beside the text. Holds at most MaxTexts texts of at most MaxLength
 * bytes each, and starts afresh when full.
 */
class LuaInstructionTexts
{
  public:
    static constexpr int MaxTexts = 16384;
    static constexpr std::size_t MaxLength = 512;

    //! The text of the \a length bytes at \a data, UTF-8, as QString::fromUtf8() makes it.
    QString text( const char *data, std::size_t length );

    void clear() { texts.clear(); }

  private:
    struct Text
    {
      QByteArray bytes;
      QString text;
    };
    QHash<const char *, Text> texts;
};
