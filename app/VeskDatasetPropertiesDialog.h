#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

class QTreeWidget;
class VeskS101Dataset;

/**
 * "ENC Dataset Properties": one tab per dataset file with its file facts, its
 * record counts and its ten most frequent feature types. It reads the datasets
 * only while it is built and keeps no pointer to them.
 */
class VeskDatasetPropertiesDialog : public QDialog
{
    Q_OBJECT

  public:
    //! A file path with its loaded dataset, or null when none is loaded for it.
    using Entry = QPair<QString, const VeskS101Dataset *>;

    //! One tab per entry, in list order.
    VeskDatasetPropertiesDialog( const QList<Entry> &entries, QWidget *parent );
    ~VeskDatasetPropertiesDialog() override;

    //! The property tree of one file: file rows, then, with a dataset, its counts and top feature types.
    static QTreeWidget *buildPropertyTree( const QString &encFilePath, const VeskS101Dataset *dataset, QWidget *parent );
};
