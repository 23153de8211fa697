#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace TestFiles
{
//! Writes \a content to \a name inside \a dir, creating sub-folders; a fixture that cannot be written ends the test run.
QString writeFile( const QTemporaryDir &dir, const QString &name, const QByteArray &content );
}
