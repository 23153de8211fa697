#include "portrayal/rules/LuaInstructionTexts.h"

#include <QtTest/QtTest>

#include <cstring>

class TestPortrayalInstructionTexts : public QObject
{
    Q_OBJECT

  private slots:
    void sameAddressOtherText();
    void longAndFull();
};

void TestPortrayalInstructionTexts::sameAddressOtherText()
{
  // Lua may free a string and make another at its address: the text follows the bytes.
  LuaInstructionTexts texts;
  char buffer[32];
  const struct
  {
    const char *bytes;
    QString expected;
  } cases[] = {
    { "PointInstruction:BOYCAN", QStringLiteral( "PointInstruction:BOYCAN" ) },
    { "PointInstruction:BOYCAN", QStringLiteral( "PointInstruction:BOYCAN" ) },
    { "PointInstruction:BOYCON", QStringLiteral( "PointInstruction:BOYCON" ) },
    { "PointInstruction:BOY", QStringLiteral( "PointInstruction:BOY" ) },
    { "TextInstruction:\xc3\xa9t\xc3\xa9", QString::fromUtf8( "TextInstruction:\xc3\xa9t\xc3\xa9" ) },
    // As many bytes as the last text has characters, each one's Latin-1 code, yet not UTF-8.
    { "TextInstruction:\xe9t\xe9", QString::fromUtf8( "TextInstruction:\xe9t\xe9" ) },
    { "TextInstruction:ete", QStringLiteral( "TextInstruction:ete" ) },
  };
  for ( const auto &c : cases )
  {
    std::strcpy( buffer, c.bytes );
    QCOMPARE( texts.text( buffer, std::strlen( buffer ) ), c.expected );
  }
}

void TestPortrayalInstructionTexts::longAndFull()
{
  LuaInstructionTexts texts;
  const QByteArray longText( static_cast<int>( LuaInstructionTexts::MaxLength ) + 1, 'x' );
  QCOMPARE( texts.text( longText.constData(), static_cast<std::size_t>( longText.size() ) ), QString( longText ) );

  // Past MaxTexts addresses it starts afresh and still answers every one.
  QVector<QByteArray> strings;
  for ( int i = 0; i <= LuaInstructionTexts::MaxTexts; ++i )
    strings.append( "ViewingGroup:" + QByteArray::number( i ) );
  for ( const QByteArray &bytes : qAsConst( strings ) )
    QCOMPARE( texts.text( bytes.constData(), static_cast<std::size_t>( bytes.size() ) ), QString::fromLatin1( bytes ) );
  QCOMPARE( texts.text( strings.first().constData(), static_cast<std::size_t>( strings.first().size() ) ), QStringLiteral( "ViewingGroup:0" ) );

  // Texts made one after another at one address pass MaxBytes: it starts afresh as well.
  QByteArray reused( static_cast<int>( LuaInstructionTexts::MaxLength ), 'y' );
  for ( int i = 0; i <= LuaInstructionTexts::MaxBytes / reused.size(); ++i )
  {
    reused.replace( 0, 8, QByteArray::number( i ).rightJustified( 8, '0' ) );
    QCOMPARE( texts.text( reused.constData(), static_cast<std::size_t>( reused.size() ) ), QString::fromLatin1( reused ) );
  }
}

QTEST_GUILESS_MAIN( TestPortrayalInstructionTexts )
#include "tst_portrayal_instructiontexts.moc"
