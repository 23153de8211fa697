#pragma once

#include "portrayal/instructions/InstructionParsers.h"

#include <QVarLengthArray>

/**
 * One drawing-instruction entry, trimmed, with the positions of its ":" found once.
 *
 * Every key the parsers look for is a word ending in ":", so an occurrence of it can
 * only end at one of these positions. The interpreters run a dozen parsers on each
 * entry; scanning it once keeps that cheap. Holds a view into the string it was made
 * from, which must outlive it.
 */
class InstructionEntry
{
  public:
    explicit InstructionEntry( const QString &entry );

    QStringView text() const { return mText; }

    //! Position of the first occurrence of key (a word ending in ":"), or -1; as a substring search would find it.
    qsizetype findKey( QLatin1String key ) const { return mayHold( key ) ? scanForKey( key ) : -1; }

    //! The value after the first occurrence of key, up to the next ";" or the end, trimmed; false when absent.
    bool findValue( QLatin1String key, QStringView &value ) const { return mayHold( key ) && valueAfter( key, value ); }

  private:
    static quint64 wordEndBit( ushort last, ushort beforeLast ) { return quint64( 1 ) << ( ( last * 31u + beforeLast ) & 63u ); }
    //! False when no word before a colon ends as the key does: most keys asked for are absent, and told so here.
    bool mayHold( QLatin1String key ) const
    {
      const qsizetype wordLength = key.size() - 1;
      return wordLength < 2
             || ( mWordEnds & wordEndBit( static_cast<uchar>( key.data()[wordLength - 1] ), static_cast<uchar>( key.data()[wordLength - 2] ) ) );
    }
    qsizetype scanForKey( QLatin1String key ) const;
    bool valueAfter( QLatin1String key, QStringView &value ) const;

    QStringView mText;
    QVarLengthArray<qsizetype, 16> mColons;
    //! A bit for the last two letters before each colon: a key none of them ends like is absent.
    quint64 mWordEnds = 0;
};

// The parsers on a scanned entry, with the results of their namesakes in InstructionParsers.h.
QStringList parseViewingGroups( const InstructionEntry &entry );
bool parseHover( const InstructionEntry &entry );
DisplayParameters parseDisplayParameters( const InstructionEntry &entry );
QString parsePointInstruction( const InstructionEntry &entry );
QString parseLineInstruction( const InstructionEntry &entry );
QString parseTextInstruction( const InstructionEntry &entry );
QString parseAreaFillReference( const InstructionEntry &entry );
QString parseColorFillToken( const InstructionEntry &entry );
double parseColorFillTransparency( const InstructionEntry &entry );
bool parseRotation( const InstructionEntry &entry, double &angle, bool &geographic );
LinePlacementParams parseLinePlacement( const InstructionEntry &entry );
SimpleLineStyleParams parseSimpleLineStyle( const InstructionEntry &entry );
AugmentedRayParams parseAugmentedRay( const InstructionEntry &entry );
ArcByRadiusParams parseArcByRadius( const InstructionEntry &entry );
AugmentedPathParams parseAugmentedPath( const InstructionEntry &entry );
bool hasClearGeometry( const InstructionEntry &entry );

//! One step of parseTextStyle: the text-style keys of one entry override those in \a style.
void applyTextStyle( TextStyleParams &style, const InstructionEntry &entry );
