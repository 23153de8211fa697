#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <vector>

/**
 * The QString of each instruction string the rules leave, kept by the address of the Lua string
 * it came from. Lua keeps one copy of each distinct string, so the same buoy or depth area hands
 * back the same address feature after feature: its text is converted from UTF-8 once, and the
 * copies share it, which the instruction cache then compares at once.
 *
 * An address may be reused for another string once Lua frees the first, so a hit is checked
 * against the bytes kept beside the text. The texts sit in one open-addressed array and their
 * bytes one after the other in another, so that a lookup reads few cache lines. Holds at most
 * MaxTexts texts of at most MaxLength bytes each and MaxBytes bytes in all, and starts afresh
 * when full.
 */
class LuaInstructionTexts
{
  public:
    static constexpr int MaxTexts = 16384;
    static constexpr std::size_t MaxLength = 512;
    static constexpr int MaxBytes = 1 << 20;

    //! The text of the \a length bytes at \a data, UTF-8, as QString::fromUtf8() makes it.
    QString text( const char *data, std::size_t length );

    void clear();

  private:
    struct Slot
    {
      const char *data = nullptr;
      QString text;
      //! Where the bytes of the text are in bytes.
      quint32 offset = 0;
      quint32 length = 0;
    };
    //! The slot of \a data, or the empty one where it would go.
    Slot &slotOf( const char *data );
    //! Twice the slots, the texts kept.
    void grow();

    //! The slots: a power of two of them, at most half in use.
    std::vector<Slot> entries;
    int used = 0;
    //! The bytes of every text kept, one after the other.
    QByteArray bytes;
};
