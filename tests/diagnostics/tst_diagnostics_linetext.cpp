#include "diagnostics/LineText.h"

#include <QtTest/QTest>

class TestDiagnosticsLineText : public QObject
{
    Q_OBJECT

  private slots:
    void escaped_data();
    void escaped();
};

void TestDiagnosticsLineText::escaped_data()
{
  QTest::addColumn<QByteArray>( "text" );
  QTest::addColumn<QByteArray>( "kept" );
  //! Where tabs separate fields.
  QTest::addColumn<QByteArray>( "tabSeparated" );

  // Ordinary text, backslashes and UTF-8 included, comes back as it is.
  const QByteArray plain( "ViewingGroup:26;TextInstruction:Phare d'\xc3\xa9" "cluse \\n 50\xc2\xb0 \xe2\x80\xa6" );
  QTest::newRow( "ordinary text" ) << plain << plain << plain;
  QTest::newRow( "empty" ) << QByteArray() << QByteArray() << QByteArray();
  QTest::newRow( "line ends" ) << QByteArray( "a\nportrayed.rule: 1\r\n" ) << QByteArray( "a\\nportrayed.rule: 1\\r\\n" )
                               << QByteArray( "a\\nportrayed.rule: 1\\r\\n" );
  QTest::newRow( "tab" ) << QByteArray( "a\tb" ) << QByteArray( "a\tb" ) << QByteArray( "a\\tb" );
  QTest::newRow( "NUL and other controls" ) << QByteArray( "a\0b\x1b[2J\x7f", 8 ) << QByteArray( "a\\x00b\\x1b[2J\\x7f" )
                                            << QByteArray( "a\\x00b\\x1b[2J\\x7f" );
  // NEL and the Unicode line and paragraph separators end lines in some readers and in the box.
  QTest::newRow( "Unicode line ends" ) << QByteArray( "a\xc2\x85" "b\xe2\x80\xa8" "c\xe2\x80\xa9" )
                                       << QByteArray( "a\\u0085b\\u2028c\\u2029" ) << QByteArray( "a\\u0085b\\u2028c\\u2029" );
  // Cut short or not UTF-8 at all: passed on, since a line reader splits at none of them.
  QTest::newRow( "broken UTF-8" ) << QByteArray( "a\xc2" ) << QByteArray( "a\xc2" ) << QByteArray( "a\xc2" );
  QTest::newRow( "cut separator" ) << QByteArray( "a\xe2\x80" ) << QByteArray( "a\xe2\x80" ) << QByteArray( "a\xe2\x80" );
}

void TestDiagnosticsLineText::escaped()
{
  QFETCH( QByteArray, text );
  QFETCH( QByteArray, kept );
  QFETCH( QByteArray, tabSeparated );
  QCOMPARE( LineText::escaped( text ), kept );
  QCOMPARE( LineText::escaped( text, LineText::Tabs::Escape ), tabSeparated );
  // Escaped once is escaped for good.
  QCOMPARE( LineText::escaped( kept ), kept );
  // The text form says the same, wherever the bytes are UTF-8.
  if ( QString::fromUtf8( text ).toUtf8() == text )
    QCOMPARE( LineText::escaped( QString::fromUtf8( text ), LineText::Tabs::Escape ), QString::fromUtf8( tabSeparated ) );
}

QTEST_APPLESS_MAIN( TestDiagnosticsLineText )
#include "tst_diagnostics_linetext.moc"
